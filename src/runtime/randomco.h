// runtime/randomco.h - the random column's run time, which no run may have.
#pragma once

#include "runtime/columnrt.h"

// An application that declares a random column loads, but running it is a usage error.
[[noreturn]] ColumnRunTime* RandomColumn_NewRunTime(Column& column, const Object_Context& key);
