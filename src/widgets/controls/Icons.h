#pragma once
// The images of the window's commands, drawn in code so every machine shows them.
#include <QIcon>

namespace dz
{

inline constexpr int kActionImageCount = 18;

// Image `index` of the window's image list (0 open file ... 17 select); null outside.
QIcon actionImage(int index);
// The window icon, 48 x 48.
QIcon drawnWindowIcon();

} // namespace dz
