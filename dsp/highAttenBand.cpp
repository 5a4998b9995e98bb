/*
 * Recomputes the first-order section's coefficients from k and t, leaving its history alone.
 */
#include "highAttenBand.h"

void highAttenBand::update(double k, double t) { set(design(k, t)); }
