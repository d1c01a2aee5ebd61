#!/usr/bin/env bash
# Fails when a layer includes a layer above it: core includes neither widgets nor app nor
# any Qt Widgets header; widgets do not include app.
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
[ $status -eq 0 ] && echo "layers include only downwards"
exit $status
