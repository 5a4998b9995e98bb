#pragma once
// What the AAX host is told about Zelvarin, and how it gets instances.

#include "aax/AAX_ICollection.h"
#include "aax/AAX_IEffectParameters.h"

#ifndef ZELVARIN_AAX_EFFECT_ID
#define ZELVARIN_AAX_EFFECT_ID "com.Brevanox.aax.Zelvarin"
#endif

namespace zelvarin {

constexpr const char* kAAXEffectID = ZELVARIN_AAX_EFFECT_ID;
constexpr uint32_t kAAXPackageVersion = 0x20000;

// Host's main thread, during registration; allocates. Describes the effect (names, category, a mono and a
// stereo component, the creation functions) into the collection. Returns the OR of every step's result:
// 0 when all succeeded, -20004 at once when the collection gives no descriptor.
AAX_Result GetEffectDescriptions(AAX_ICollection* collection);

// The registered creation functions. Any thread; allocate. Instances are constructed one at a time under
// a process-wide lock.
AAX_IEffectParameters* CreateEffectParameters();
AAX_IEffectGUI* CreateEffectGUI();

} // namespace zelvarin
