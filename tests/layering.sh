#!/usr/bin/env bash
# Fails when a layer includes a layer above it: core includes neither widgets nor app nor
# any Qt Widgets header; widgets do not include app. Inside the core, a folder includes only
# the folders below it in the order given here, so no circle can form among them.
set -u
src=${1:?source folder}
status=0
report() { echo "$1"; status=1; }
while IFS= read -r hit; do report "core includes a layer above it: $hit"; done < <(
  grep -rnE '#include +["<](widgets|app)/' "$src/core")
while IFS= read -r hit; do report "core includes a widget header: $hit"; done < <(
  grep -rnE '#include +<(QtWidgets/)?Q(Widget|Dialog|MessageBox|FileDialog|MainWindow|PushButton|Label|Application|AbstractScrollArea|ToolButton|Slider|Frame|LayoutItem|BoxLayout|HBoxLayout|VBoxLayout|ScrollArea|ProgressDialog)>' "$src/core")
while IFS= read -r hit; do report "core includes Qt Widgets: $hit"; done < <(grep -rnE '#include +<QtWidgets' "$src/core")
while IFS= read -r hit; do report "widgets include the app layer: $hit"; done < <(
  grep -rnE '#include +["<]app/' "$src/widgets")

# The core's folders from the bottom up; folders on one line are peers and include neither
# each other nor anything above them.
core_order=(
  "common"
  "tiff"
  "page"
  "readers imageops"
  "output"
  "store"
  "document"
  "scan view upload settings session ocr"
  "editing"
)
declare -A rank
for i in "${!core_order[@]}"; do
  for folder in ${core_order[$i]}; do rank[$folder]=$i; done
done
for dir in "$src"/core/*/; do
  folder=$(basename "$dir")
  if [ -z "${rank[$folder]+set}" ]; then
    report "core folder without a place in the order: $folder"
    continue
  fi
  while IFS= read -r hit; do
    target=$(sed -E 's@.*#include +"core/([^/]+)/.*@\1@' <<<"$hit")
    [ "$target" = "$folder" ] && continue
    if [ -z "${rank[$target]+set}" ] || [ "${rank[$target]}" -ge "${rank[$folder]}" ]; then
      report "core/$folder includes core/$target, which is not below it: $hit"
    fi
  done < <(grep -rnE '#include +"core/' "$dir")
done
[ $status -eq 0 ] && echo "layers include only downwards"
exit $status
