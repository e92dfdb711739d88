// The sample reader of monolith container members.
#include <cstdint>

#include "samples/MonolithDirectory.h"
#include "samples/MonolithKeys.h"
#include "samples/SampleData.h"
#include "samples/SampleFileRecords.h"

namespace {

// The container's file object: an open shared record of the sample-file cache, a record claimed
// for it, or the reader's own file (closed when the reader returns).
class ContainerFile
{
public:
    // 0, or 1 when the container does not open.
    int Open(const ContentPath& container)
    {
        if (sampleFileCacheOn.load(std::memory_order_relaxed) != 0) {
            SampleFileRecord* records = SampleFileCacheRecords();
            for (int32_t i = 0; i < kSampleFileCacheSize; ++i) {
                if (records[i].file.IsOpen() && records[i].path.Equals(container, true)) {
                    m_file = &records[i].file;
                    return 0;
                }
            }
            const int32_t free = FindFreeSampleFileRecord(records, kSampleFileCacheSize);
            if (free >= 0) {
                SampleFileRecord& record = records[free];
                record.path.Assign(container);
                if (record.file.Open(container, false, false, false, 0) != kFileOk) {
                    // A record left with a path and a closed file would stay claimed for the
                    // whole load: free it again.
                    record.path.Clear();
                    return 1;
                }
                m_file = &record.file;
                return 0;
            }
        }
        if (m_own.Open(container, false, false, false, 0) != kFileOk)
            return 1;
        m_file = &m_own;
        return 0;
    }
    DiskFile& Get() { return *m_file; }

private:
    DiskFile* m_file = nullptr;
    DiskFile m_own;
};

} // namespace

int SampleData::ReadMonolith(const ContentPath& target, bool loadData)
{
    ContentPath container;
    ContentPath inner;
    if (!target.SplitMonolithLocation(container, inner))
        return 1;
    ContainerFile containerFile;
    if (containerFile.Open(container) != 0)
        return 1;
    DiskFile& file = containerFile.Get();
    file.readKey = nullptr;

    TMonolithDirectory directory;
    int64_t dataPosition = 0;
    if (!directory.FindMonolithMember(file, inner, &dataPosition))
        return 1;
    const MonolithSampleHeader& header = directory.sampleHeader;
    if (header.keyIndex != kMonolithPlainKeyIndex && MonolithKey(header.keyIndex) == nullptr)
        return 2;
    containerMember = 1;
    if (header.keyIndex != kMonolithPlainKeyIndex)
        readKey = MonolithKey(header.keyIndex);

    int result = 5;
    if (header.format == 1)
        result = ReadWav(container, loadData, dataPosition);
    else if (header.format == 2)
        result = ReadAiff(container, loadData, dataPosition);
    if (result != 0)
        return result;

    // Blocks that would start beyond the container's end are not read.
    const int64_t size = file.GetSize();
    const int64_t overviewPosition = dataPosition + int64_t(header.audioLength);
    if (header.overviewLength > 0 && overviewPosition < size)
        overview.Read(container, overviewPosition);
    const int64_t analysisPosition = overviewPosition + int64_t(header.overviewLength);
    if (header.analysisLength > 0 && analysisPosition < size) {
        file.readKey = nullptr;
        if (analysisSlices.ReadChunk(file, analysisPosition) == 0)
            analysisSlices.ScalePositions(rateRatio);
    }
    return 0;
}
