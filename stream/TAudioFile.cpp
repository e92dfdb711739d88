#include "stream/TAudioFile.h"

#include "platform/pxl/FileType.h"
#include "stream/TAIFFFile.h"
#include "stream/TWAVFile.h"

#include <algorithm>
#include <cstring>

namespace {

VT::PXL::FileType* FileTypeOfPath(const VT::PXL::FilePath& path)
{
    if (path.GetFileType() != nullptr)
        return path.GetFileType();
    const char* extension = path.GetExtension();
    if (extension[0] == '.')
        ++extension;
    return extension[0] != 0 ? VT::PXL::FindFileTypeByExtension(extension) : nullptr;
}

TStr PathMessage(const char* pattern, const VT::PXL::FilePath& path)
{
    TMessageText message{TStr(pattern)};
    message.SetArg(1, TStr(path.GetFullText()));
    return message.Substitute();
}

} // namespace

IAudioFile* CreateAudioFileForPath(const VT::PXL::FilePath& path)
{
    VT::PXL::FileType* type = FileTypeOfPath(path);
    if (type != nullptr && type == VT::PXL::GetStandardFileType(VT::PXL::kFileTypeWav))
        return new TWAVFile();
    if (type != nullptr && type == VT::PXL::GetStandardFileType(VT::PXL::kFileTypeAiff))
        return new TAIFFFile();
    RaiseError(PathMessage("$1 is no WAV or AIFF file!", path));
}

TAudioFile::TAudioFile()
{
    SetFileDefaults();
}

TAudioFile::~TAudioFile()
{
    ReleaseWriteBlocks();
}

void TAudioFile::SetPath(const VT::PXL::FilePath& path)
{
    m_path = path;
    if (m_path.GetFileType() == nullptr)
        m_path.SetFileType(FileTypeOfPath(path));
}

void TAudioFile::Close()
{
    if (m_file.HasFile())
        m_file.VT::PXL::FileStorage::Close();
}

void TAudioFile::ReleaseWriteBlocks()
{
    for (TAudioBuf*& block : m_writeBlocks) {
        IBase::Release(block);
        block = nullptr;
    }
}

IAudioBuf* TAudioFile::BeginWrite(int32_t blockFrames)
{
    ReleaseWriteBlocks();
    for (TAudioBuf*& block : m_writeBlocks)
        block = new TAudioBuf(0, 1, GetBits(), GetChannels(), GetSampleRate(), blockFrames, 0);
    m_streamState = AudioStreamState();
    m_streamState.bytesPerSample = (GetBits() + 7) / 8;
    SeekToSample(0, 0);
    m_streamState.blockLength = blockFrames;
    return m_writeBlocks[0];
}

IAudioBuf* TAudioFile::WriteBlock(int32_t frames)
{
    if (frames <= 0)
        frames = m_streamState.blockLength;
    TAudioBuf* block = m_writeBlocks[m_streamState.blockIndex];
    if (block != nullptr) {
        const int64_t bytes = int64_t(m_streamState.bytesPerSample) * GetChannels() * frames;
        const int32_t written = m_file.RawWrite(block->GetBuffers()[0], static_cast<int32_t>(bytes));
        // Only a write that wrote every byte adds its frames: the header then states what is on disk.
        if (written == bytes) {
            ++m_streamState.successfulWrites;
            m_streamState.framesWritten += frames;
        }
    }
    m_streamState.blockIndex ^= 1;
    return m_writeBlocks[m_streamState.blockIndex];
}

void TAudioFile::ConvertWriteBlock(IAudioBuf* block, int32_t frames, int32_t offset)
{
    if (block == nullptr || frames <= 0)
        return;
    const int32_t bytesPerSample = block->GetBytesPerSample();
    const int32_t samples = frames * block->GetChannels();
    auto* data = static_cast<unsigned char*>(block->GetBuffers()[0]) +
                 int64_t(offset) * block->GetChannels() * bytesPerSample;
    const int32_t order = m_file.GetByteOrder();
    if (bytesPerSample == 1 && order == kFileByteOrderLittleEndian) {
        // WAV stores 8-bit samples unsigned.
        for (int32_t i = 0; i < samples; ++i)
            data[i] = static_cast<unsigned char>(data[i] - 128);
    } else if (order == kFileByteOrderBigEndian) {
        if (bytesPerSample == 2)
            SwapArrayIfBigEndian16(data, samples, order);
        else if (bytesPerSample == 3)
            SwapArrayIfBigEndian24(data, samples, order);
        else if (bytesPerSample == 4)
            SwapArrayIfBigEndian32(data, samples, order);
    }
}

int32_t TAudioFile::EndWrite()
{
    ReleaseWriteBlocks();
    m_frameCount = m_streamState.framesWritten;
    FinishWrite();
    return m_streamState.framesWritten;
}

void TAudioFile::SeekToSample(int32_t frame, int32_t channel)
{
    frame = std::max(0, std::min(frame, m_frameCount - 1));
    channel = std::max(0, std::min(channel, GetChannels() - 1));
    const int64_t offset = GetDataOffset() + int64_t(GetBytesPerSample()) * (channel + int64_t(frame) * GetChannels());
    m_file.Seek(offset, VT::PXL::IStorage::kFromStart);
}

TChunkedAudioFile::~TChunkedAudioFile()
{
    delete m_root;
}

void TChunkedAudioFile::SetRootChunk(TFileChunk* root)
{
    delete m_root;
    m_root = root;
}

void TChunkedAudioFile::WriteHeader()
{
    if (m_root == nullptr)
        BuildChunkTree();
    TFile& file = GetFile();
    file.SetByteOrder(m_root->GetByteOrder());
    file.Seek(0, VT::PXL::IStorage::kFromStart);
    m_root->Write(file);
}

void TChunkedAudioFile::RewriteDataAndRootSizes(const TFileChunk& data)
{
    TFile& file = GetFile();
    SeekToChunkData(data);
    file.Seek(-4, VT::PXL::IStorage::kFromCurrent);
    file.WriteUInt32(data.GetSize());
    file.Seek(4, VT::PXL::IStorage::kFromStart);
    file.WriteUInt32(m_root->TotalSize());
}

void TChunkedAudioFile::SeekToChunkData(const TFileChunk& chunk)
{
    GetFile().Seek(chunk.DataOffset(), VT::PXL::IStorage::kFromStart);
}
