// util/alarm.h - time zones and the one-second alarm.
#pragma once

// Makes the process's default time zone current again.
void Alarm_UseDefaultZone();
