#pragma once
// The editor's size as the configuration gives it and the stored state keeps it: its natural size in editor
// units, the sizes its window takes (half to double the natural one) and its scale's range. Nothing else, so
// that the core checks a stored size without knowing the framework.

#include <cmath>
#include <cstdint>

namespace zelvarin {

constexpr int kEditorWidth = 1084;
constexpr int kEditorHeight = 332;
constexpr int kEditorMinWidth = kEditorWidth / 2;
constexpr int kEditorMaxWidth = kEditorWidth * 2;
constexpr int kEditorMinHeight = kEditorHeight / 2;
constexpr int kEditorMaxHeight = kEditorHeight * 2;
constexpr float kEditorMinScale = 0.5f;
constexpr float kEditorMaxScale = 2.0f;

// Whether a stored editor size is one the editor can have had: sides from 0 to the largest, a finite scale
// from 0 to the largest (0 x 0 at scale 0: never shown). Every door checks a size it restores with this.
inline bool StorableEditorSize(int32_t width, int32_t height, float scale)
{
  return width >= 0 && width <= kEditorMaxWidth && height >= 0 && height <= kEditorMaxHeight && std::isfinite(scale) &&
         scale >= 0.0f && scale <= kEditorMaxScale;
}

} // namespace zelvarin
