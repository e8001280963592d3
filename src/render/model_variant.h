// render/model_variant.h - the application's "Variant" values as QVariants, and the shared colour rule.
//
// A Variant's type code says which member carries the value (1 text, 2
// natural, 3 date and time, 4 font code, 5 date, 6 time of day, 7 integer,
// 8 boolean, 9 check state, 10 colour, 11 image, 12 number; any other code
// is a date of seconds since 1970). The members are read in the caller's
// read scope, so the caller's instance depends on them. Main thread only.
#pragma once

#include <QColor>
#include <QVariant>

#include <cstdint>

#include "type/recno.h"

class Visual_Instance;

// The Variant object read inside the instance's open scope: `display` the text the user reads
// (dates and times by the locale), `bytes` the raw bytes of a text; otherwise the typed value.
QVariant Model_VariantToQVariant(Visual_Instance& reader, const Recno_Ref& variant, bool display, bool bytes);
// An opaque colour from 0xRRGGBB; bits above 23 are ignored.
QColor Model_ColorFromRgb(uint32_t rgb);
