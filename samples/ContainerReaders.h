#pragma once

// Readers of container formats that live in a higher subsystem (the importers) and that each
// sample pool owns one of. The higher subsystem registers its makers at library start-up; a pool
// made before that, or after they are removed, has none.

class SoundFontHeaderReader;

struct ContainerReaderFactory
{
    SoundFontHeaderReader* (*makeSoundFont)() = nullptr;
};

// Replaces the makers; an empty factory removes them.
void RegisterContainerReaders(const ContainerReaderFactory& factory);
const ContainerReaderFactory& GetContainerReaders();
