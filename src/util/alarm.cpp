// util/alarm.cpp - time zones and the one-second alarm.
#include "util/alarm.h"

// No computation switches zones yet, so the default one is always current.
void Alarm_UseDefaultZone() {}
