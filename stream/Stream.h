#pragma once

// The audio-file library and the disk recorder.
#include "stream/TStr.h"
#include "stream/Basement.h"
#include "stream/THeap.h"
#include "stream/IBase.h"
#include "stream/IAudioBuf.h"
#include "stream/TAudioBuf.h"
#include "stream/TInOut.h"
#include "stream/TFile.h"
#include "stream/TFileChunk.h"
#include "stream/IAudioFile.h"
#include "stream/TAudioFile.h"
#include "stream/TWAVFile.h"
#include "stream/TAIFFFile.h"
#include "stream/THDStreamingImpl.h"
#include "stream/HDStreamingHost.h"
