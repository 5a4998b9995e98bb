#pragma once
// Zelvarin's editor: a fixed bitmap panel of 1084 x 332 editor units with filmstrip knobs, lamp switches and
// the gain-reduction needle, built from one control table.
//
// The plug-in installs the editor factory and the layout function in its constructor (InstallEditor). The
// framework calls them each time the editor opens; closing destroys every control. The meter value reaches
// the needle through the framework's hand-over: the audio thread only calls
// SendParamValueToEditor(kMeter, value, false), which stores one atomic value; each frame tick of the open
// editor (user-interface thread) takes the latest value, normalises it through kMeter's record (limited to
// 0..1) and hands it to the needle, which ignores it while held by the mouse. Values sent while no editor is
// open are dropped when the next editor opens.

#include "ZelvarinConfig.h"
#include "ZelvarinParams.h"

#include <memory>

namespace iplug {
class IGEditorDelegate;
class IEditorView;
namespace igraphics {
class IGraphics;
} // namespace igraphics
} // namespace iplug

namespace zelvarin {

enum class EControlKind
{
  kKnob,   // IBKnobControl, vertical drag
  kSwitch, // IBSwitchControl
  kMeter,  // IBitmapControl
};

// One row of the layout: kind, bound parameter, image and frame count, top-left corner in editor units
// (the rectangle is one frame of the image), knob gearing, and whether user changes show the value bubble.
struct ControlInfo
{
  EControlKind kind;
  int paramIdx;
  const char* image;
  int frames;
  float x;
  float y;
  double gearing;
  bool bubble;
};

constexpr int kNumEditorControls = 23;

// clang-format off
inline constexpr ControlInfo kControlTable[kNumEditorControls] = {
  {EControlKind::kKnob,   kInput,          "KNOB.png",    61,  75.f, 229.f, 4.0, true},
  {EControlKind::kKnob,   kOutput,         "KNOB.png",    61, 943.f, 229.f, 4.0, true},
  {EControlKind::kKnob,   kHighpass,       "KNOB.png",    61,  92.f,  63.f, 4.0, true},
  {EControlKind::kKnob,   kLowBoost,       "KNOB.png",    61, 250.f,  17.f, 4.0, true},
  {EControlKind::kKnob,   kLowAtten,       "KNOB.png",    61, 250.f, 108.f, 4.0, true},
  {EControlKind::kKnob,   kLowFreq,        "KNOB.png",    61, 330.f,  63.f, 4.0, true},
  {EControlKind::kKnob,   kMidGain,        "KNOB.png",    61, 470.f,  17.f, 4.0, true},
  {EControlKind::kKnob,   kMidFreq,        "KNOB.png",    61, 548.f, 108.f, 4.0, true},
  {EControlKind::kKnob,   kHighGain,       "KNOB.png",    61, 656.f,  17.f, 4.0, true},
  {EControlKind::kKnob,   kHighFreq,       "KNOB.png",    61, 733.f, 108.f, 4.0, true},
  {EControlKind::kKnob,   kHighAtten,      "KNOB.png",    61, 847.f,  17.f, 4.0, true},
  {EControlKind::kKnob,   kHighAttenFreq,  "KNOB.png",    61, 924.f, 108.f, 4.0, true},
  {EControlKind::kKnob,   kThreshold,      "KNOB.png",    61, 654.f, 229.f, 4.0, true},
  {EControlKind::kKnob,   kCompMix,        "KNOB.png",    61, 847.f, 229.f, 4.0, true},
  {EControlKind::kKnob,   kAttack,         "ARKNOB.png",   3, 270.f, 231.f, 1.0, true},
  {EControlKind::kKnob,   kRelease,        "ARKNOB.png",   3, 367.f, 231.f, 1.0, true},
  {EControlKind::kKnob,   kRatio,          "RKNOB.png",    7, 752.f, 230.f, 1.0, true},
  {EControlKind::kSwitch, kEqBypass,       "BUTTON.png",   2,  34.f,  77.f, 0.0, false},
  {EControlKind::kSwitch, kCompBypass,     "BUTTON.png",   2, 333.f, 283.f, 0.0, false},
  {EControlKind::kSwitch, kPreampModel,    "BUTTON.png",   2, 173.f, 245.f, 0.0, true},
  {EControlKind::kSwitch, kCompModel,      "BUTTON.png",   2, 204.f, 245.f, 0.0, true},
  {EControlKind::kSwitch, kOversampling,   "OVER.png",     2, 935.f,  41.f, 0.0, true},
  {EControlKind::kMeter,  kMeter,          "NEEDLE.png", 101, 486.f, 210.f, 0.0, false},
};
// clang-format on

// Editor factory: an empty graphics object of 1084 x 332 units at 60 frames per second and scale 1, on the
// process's graphics backend, limited to half and double size and scale. User-interface thread; allocates.
std::unique_ptr<iplug::IEditorView> MakeEditorGraphics(iplug::IGEditorDelegate& delegate);

// Layout function: corner handle, background, mouse-over, multi-touch, value bubble, font, then the controls
// of kControlTable in order. User-interface thread; allocates.
void LayoutEditor(iplug::igraphics::IGraphics* pGraphics);

// Installs the factory and the layout function on the plug-in. Called from the plug-in's constructor.
void InstallEditor(iplug::IGEditorDelegate& delegate);

} // namespace zelvarin
