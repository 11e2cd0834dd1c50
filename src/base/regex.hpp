#pragma once
// <regex>, for every file that uses it. GCC 12 wrongly finds the states of
// <regex>'s own automaton maybe uninitialized where the sanitizers' build
// inlines them; the warning is silenced for the header alone, so the code
// that includes it still gets it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
