// The record access of the foreign-file readers: clipped copies and the three list readers over
// an image, with offset, count, stride and byte order taken from the input's first bytes.
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "importers/records/ImportRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    notara::fuzz::StartProcess();
    if (size < 13)
        return 0;
    const int32_t offset = int32_t(LoadLe32(data));
    const int32_t count = int32_t(LoadLe32(data + 4));
    const int32_t stride = int32_t(LoadLe32(data + 8));
    const bool swap = (data[12] & 1) != 0;
    MemoryBlock image(true);
    if (image.Alloc(size - 13, false) != kMemoryOk)
        return 0;
    if (size > 13)
        std::memcpy(image.GetData(), data + 13, size - 13);
    uint8_t record[24];
    int32_t sum = CopyRecordAt(record, image, offset) + CopyRecord8At(record, image, offset) +
                  CopyRecord12At(record, image, offset, 24);
    SwapExsChunkHeader(record);
    RecordList18 list18;
    ReadRecordList18(image, offset, count, stride, swap, list18);
    RecordList68 list68;
    ReadRecordList68(image, offset, count, stride, swap, list68);
    PathStringList paths;
    ReadPathStringList(image, offset, count, swap, paths);
    sum += list18.Count() + list68.Count() + paths.Count();
    for (int32_t i = 0; i < paths.Count(); i += 97)
        sum += paths.At(i)->GetLength();
    return sum == -1 ? 1 : 0;
}
