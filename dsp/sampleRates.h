#pragma once
// The sample rates, in Hz, that the signal chain is designed for; the LV2 plug-in and the file runner refuse
// others. The lower limit comes from the mid bell: it runs at twice the host rate and its frequency must stay
// below that stream's Nyquist frequency (the host rate), and the bell goes up to 12.5 kHz; 22050 Hz is the
// lowest common rate above it.

namespace zelvarin {

constexpr double kMinSampleRate = 22050.0;
constexpr double kMaxSampleRate = 384000.0;

} // namespace zelvarin
