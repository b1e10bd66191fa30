#pragma once
// The marker's layout is the shell's own; the tool reads it from there.
#include "casement/packaging.hpp"
