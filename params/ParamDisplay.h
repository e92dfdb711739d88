#pragma once

#include <cstddef>
#include <cstdint>

class SamplerEngine;

// The display of host parameter `index`: the text of its assignment's parameter and the id's
// unit, "text unit", cut to fit `capacity` bytes with the terminator. "n/a" when no assignment
// has the index or its parameter reads nothing. Nothing is written for a null or empty buffer.
// Writes the range table and the engine's text buffer: one thread only.
void GetParameterDisplay(SamplerEngine& engine, int32_t index, char* text, std::size_t capacity);
