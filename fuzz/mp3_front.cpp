// The MP3 front end of the media stand-in, as the saver drives it: any bytes through the reader's
// open, duration and format, then ACM conversion in 522-byte blocks into a bounded buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size);
  if (block == nullptr) return 0;
  if (size > 0) std::memcpy(GlobalLock(block), data, size);
  IStream* stream = nullptr;
  IWMSyncReader* reader = nullptr;
  // FALSE leaves the memory block with this function: releasing the stream does not free it, so it
  // is freed by hand at the end, after the reader and the stream are gone.
  if (CreateStreamOnHGlobal(block, FALSE, &stream) != S_OK || WMCreateSyncReader(nullptr, 1, &reader) != S_OK) {
    GlobalFree(block);
    return 0;
  }
  if (reader->OpenStream(stream) == S_OK) {
    IWMProfile* profile = nullptr;
    IWMStreamConfig* config = nullptr;
    IWMMediaProps* props = nullptr;
    reader->QueryInterface(IWMProfile::iid, reinterpret_cast<void**>(&profile));
    profile->GetStream(0, &config);
    config->QueryInterface(IWMMediaProps::iid, reinterpret_cast<void**>(&props));
    DWORD type_size = 0;
    // With no buffer the call only reports the size needed. The second call fills the buffer, and
    // the format that pbFormat points to is read from there.
    props->GetMediaType(nullptr, &type_size);
    std::vector<unsigned char> buffer(type_size);
    auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
    props->GetMediaType(media, &type_size);
    MPEGLAYER3WAVEFORMAT input{};
    std::memcpy(&input, media->pbFormat, sizeof input);
    props->Release();
    config->Release();
    profile->Release();
    // 16-bit PCM at the input's own rate and channel count, so the conversion never resamples or
    // mixes. 44100 Hz stereo gives 176400 bytes per second and 4 bytes per sample frame.
    const WAVEFORMATEX output{WAVE_FORMAT_PCM, input.wfx.nChannels, input.wfx.nSamplesPerSec,
                              input.wfx.nSamplesPerSec * input.wfx.nChannels * 2u,
                              static_cast<WORD>(input.wfx.nChannels * 2), 16, 0};
    HACMSTREAM acm = nullptr;
    if (acmStreamOpen(&acm, nullptr, &input.wfx, &output, nullptr, 0, 0, 0) == MMSYSERR_NOERROR) {
      DWORD destination_size = 0;
      acmStreamSize(acm, 522, &destination_size, ACM_STREAMSIZEF_SOURCE);
      std::vector<BYTE> source(522);
      std::vector<BYTE> destination(static_cast<std::size_t>(destination_size) * 16);
      ACMSTREAMHEADER h{};
      h.cbStruct = sizeof h;
      h.pbSrc = source.data();
      h.cbSrcLength = 522;
      h.pbDst = destination.data();
      h.cbDstLength = static_cast<DWORD>(destination.size());
      // One header serves every block: the two vectors keep their place and size until it is
      // unprepared.
      acmStreamPrepareHeader(acm, &h, 0);
      // Opening the reader may have moved the stream, so conversion starts again at the first byte
      // and meets whatever precedes the audio too.
      stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
      ULONG got = 0;
      // Only full blocks are converted, and the first short read ends the loop. An input of 1200
      // bytes gives two blocks, and its last 156 bytes are not converted.
      while (stream->Read(source.data(), 522, &got) == S_OK && got == 522) {
        acmStreamConvert(acm, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
        if (h.cbDstLengthUsed > h.cbDstLength) __builtin_trap();
      }
      // The header is let go while the ACM stream is still open and the buffers it points to still
      // exist.
      acmStreamUnprepareHeader(acm, &h, 0);
      acmStreamClose(acm, 0);
    }
  }
  reader->Release();
  stream->Release();
  GlobalFree(block);
  return 0;
}
