/*
 * Redesigns the shelf for k and g while the filter history carries on.
 */
#include "highBand.h"

void highBand::update(double k, double g) { set(design(k, g)); }
