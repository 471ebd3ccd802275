// The MP3 reader and converter over libmpg123: the reader scans a copy of the stream's bytes from
// memory (format, layer, exact length); a conversion stream decodes fed blocks to signed 16-bit PCM.
#include "platform/media/media.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The cast makes the value negative, and the sign bit is what marks an HRESULT as a failure.
constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07D1u);
constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);

bool library_ready() {
  // The static is initialised once, even with several threads calling; a failed start is
  // remembered and not tried again.
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

// Only signed 16-bit output, at every rate and channel count the stream has.
void force_s16(mpg123_handle* mh) {
  mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
  // Clears the decoder's default list of accepted formats; without this the entries added below
  // would only join the other encodings.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

// A read position over bytes it does not own: the vector must outlive the decoder's use of it. The
// position never passes the size, so the subtraction in read_memory cannot wrap.
struct memory_source {
  const std::vector<unsigned char>* bytes;
  std::size_t position;
};

ssize_t read_memory(void* handle, void* buffer, size_t size) {
  auto* m = static_cast<memory_source*>(handle);
  const std::size_t left = m->bytes->size() - m->position;
  const std::size_t count = std::min(left, size);
  std::memcpy(buffer, m->bytes->data() + m->position, count);
  // At the end of the data count is 0, which the decoder takes as end of file.
  m->position += count;
  return static_cast<ssize_t>(count);
}

off_t seek_memory(void* handle, off_t offset, int whence) {
  auto* m = static_cast<memory_source*>(handle);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(m->position)
                                                                 : static_cast<off_t>(m->bytes->size());
  const off_t target = base + offset;
  // The end itself is a valid target, but nothing beyond it. With 100 bytes, an offset of -128
  // from the end gives -28 and is refused, leaving the position as it was.
  if (target < 0 || target > static_cast<off_t>(m->bytes->size())) return -1;
  m->position = static_cast<std::size_t>(target);
  return target;
}

// What a scan of the whole stream found.
struct stream_facts {
  long rate = 0;
  int channels = 0;
  long bytes_per_second = 0;  // of the MP3 data
  int frame_bytes = 0;
  std::uint64_t samples = 0;
};

// Each step runs only while ok holds, yet every path after mpg123_new reaches the close and delete
// at the end. The facts count only when the answer is true, as a failed scan may have filled some
// of them.
bool scan(const std::vector<unsigned char>& bytes, stream_facts& facts) {
  if (!library_ready() || bytes.empty()) return false;
  int error = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (mh == nullptr) return false;
  force_s16(mh);
  memory_source source{&bytes, 0};
  bool ok = mpg123_replace_reader_handle(mh, read_memory, seek_memory, nullptr) == MPG123_OK &&
            mpg123_open_handle(mh, &source) == MPG123_OK;
  int encoding = 0;
  // Asking for the format makes the decoder read up to the first frame, so the frame information
  // asked for next describes real data.
  ok = ok && mpg123_getformat(mh, &facts.rate, &facts.channels, &encoding) == MPG123_OK;
  mpg123_frameinfo info{};
  ok = ok && mpg123_info(mh, &info) == MPG123_OK && info.layer == 3;
  if (ok) {
    facts.frame_bytes = info.framesize;
    // A stream of average bit rate states its average apart from the current frame's rate. 128
    // kbit/s gives 128 * 1000 / 8 = 16000 bytes a second; the minimum of 1 keeps the result above
    // zero.
    const int kbps = info.vbr == MPG123_ABR ? info.abr_rate : info.bitrate;
    facts.bytes_per_second = std::max(1, kbps) * 1000 / 8;
    // Walks through all frames, so that the length that follows is counted and not estimated from
    // the first frame and the stream's size.
    ok = mpg123_scan(mh) == MPG123_OK;
    const off_t length = mpg123_length(mh);
    ok = ok && length > 0;
    if (ok) facts.samples = static_cast<std::uint64_t>(length);
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return ok && facts.rate > 0 && (facts.channels == 1 || facts.channels == 2);
}

// Carries its own copy of the format, so it stays valid after the reader is released. The count
// starts at 1 for the creator, and the private destructor leaves Release as the way to destroy it.
class stream_config final : public IWMStreamConfig, public IWMMediaProps {
 public:
  explicit stream_config(const MPEGLAYER3WAVEFORMAT& format) : format_(format) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both bases bring their own IUnknown, so the request for it goes through one fixed base: COM
    // compares these pointers to tell whether two interfaces belong to the same object.
    if (riid == IUnknown::iid || riid == IWMStreamConfig::iid) {
      *object = static_cast<IWMStreamConfig*>(this);
    } else if (riid == IWMMediaProps::iid) {
      *object = static_cast<IWMMediaProps*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // Kept in a local because count_ is gone once the object has deleted itself.
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  // Stream numbers count from 1, while the index given to GetStream counts from 0.
  HRESULT GetStreamNumber(WORD* number) override {
    if (number == nullptr) return E_POINTER;
    *number = 1;
    return S_OK;
  }
  HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
    if (size == nullptr) return E_POINTER;
    // One buffer holds the structure and, right behind it, the 30 bytes of the MP3 format.
    const DWORD needed = sizeof(WM_MEDIA_TYPE) + sizeof format_;
    if (type == nullptr) {
      *size = needed;
      return S_OK;
    }
    if (*size < needed) {
      *size = needed;
      return ASF_E_BUFFERTOOSMALL;
    }
    *type = WM_MEDIA_TYPE{};
    type->majortype = WMMEDIATYPE_Audio;
    type->subtype = WMMEDIASUBTYPE_MP3;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = format_.nBlockSize;
    type->formattype = WMFORMAT_WaveFormatEx;
    type->cbFormat = sizeof format_;
    // Points into the caller's own buffer, so there is nothing to free separately, but a byte copy
    // of the structure would still point into the first buffer.
    type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
    std::memcpy(type->pbFormat, &format_, sizeof format_);
    return S_OK;
  }

 private:
  ~stream_config() = default;
  MPEGLAYER3WAVEFORMAT format_;
  std::atomic<ULONG> count_{1};
};

// OpenStream fills facts_ and format_, and the header and profile methods answer from them alone.
// open_ decides whether QueryInterface hands those two interfaces out; pointers obtained earlier
// are not affected by Close.
class mp3_reader final : public IWMSyncReader, public IWMHeaderInfo, public IWMProfile {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::iid || riid == IWMSyncReader::iid) {
      *object = static_cast<IWMSyncReader*>(this);
    } else if (riid == IWMHeaderInfo::iid && open_) {
      *object = static_cast<IWMHeaderInfo*>(this);
    } else if (riid == IWMProfile::iid && open_) {
      *object = static_cast<IWMProfile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT OpenStream(IStream* stream) override {
    if (stream == nullptr) return E_INVALIDARG;
    // Cleared first, so that a failed open leaves the reader closed even if an earlier stream had
    // been accepted.
    open_ = false;
    ULARGE_INTEGER end{};
    if (FAILED(stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_END, &end))) return E_FAIL;
    // The stream is copied whole, so its size is checked before the memory is allocated; exactly 2
    // GiB still passes.
    if (end.QuadPart > (1ull << 31)) return E_OUTOFMEMORY;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(end.QuadPart));
    ULONG got = 0;
    // A short read counts as a failure too, since the scan would otherwise measure the zero bytes
    // left at the end.
    if (FAILED(stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got)) || got != bytes.size()) {
      return E_FAIL;
    }
    // Leaves the caller's stream at its start. The reader works on its copy and keeps no pointer
    // to the stream.
    stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
    if (!scan(bytes, facts_)) return NS_E_INVALID_INPUT_FORMAT;
    format_ = MPEGLAYER3WAVEFORMAT{};
    format_.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    format_.wfx.nChannels = static_cast<WORD>(facts_.channels);
    format_.wfx.nSamplesPerSec = static_cast<DWORD>(facts_.rate);
    format_.wfx.nAvgBytesPerSec = static_cast<DWORD>(facts_.bytes_per_second);
    format_.wfx.nBlockAlign = 1;
    // The bytes that follow the basic header: 30 - 18 = 12.
    format_.wfx.cbSize = sizeof format_ - sizeof format_.wfx;
    format_.wID = 1;        // MPEGLAYER3_ID_MPEG
    format_.fdwFlags = 2;   // MPEGLAYER3_FLAG_PADDING_OFF
    // The field has 16 bits, so the frame size is limited to 1 to 65535 instead of being cut off
    // by the cast.
    format_.nBlockSize = static_cast<WORD>(std::clamp(facts_.frame_bytes, 1, 0xFFFF));
    format_.nFramesPerBlock = 1;
    format_.nCodecDelay = 1393;
    open_ = true;
    return S_OK;
  }
  HRESULT Close() override {
    open_ = false;
    return S_OK;
  }

  HRESULT GetAttributeByName(WORD* stream, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                             WORD* length) override {
    if (stream == nullptr || name == nullptr || type == nullptr || length == nullptr) return E_INVALIDARG;
    // The name is compared exactly, case included, and only stream 0 is accepted.
    if (std::u16string_view(name) != u"Duration" || *stream != 0) return ASF_E_NOTFOUND;
    *type = WMT_TYPE_QWORD;
    if (value == nullptr) {
      *length = 8;
      return S_OK;
    }
    if (*length < 8) {
      *length = 8;
      return ASF_E_BUFFERTOOSMALL;
    }
    // 100-nanosecond units, as the format keeps durations.
    const std::uint64_t units = facts_.samples * 10000000ull / static_cast<std::uint64_t>(facts_.rate);
    // Copied bytewise because value need not be aligned for a 64-bit store. 44100 samples at 44100
    // Hz give 10000000 units, one second; multiplying before dividing keeps the fractions of a
    // second.
    std::memcpy(value, &units, 8);
    *length = 8;
    return S_OK;
  }

  HRESULT GetStreamCount(DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  // The new object's first reference passes to the caller, who must release it. On a wrong index
  // the result is null.
  HRESULT GetStream(DWORD index, IWMStreamConfig** config) override {
    if (config == nullptr) return E_POINTER;
    *config = nullptr;
    if (index != 0) return E_INVALIDARG;
    *config = new stream_config(format_);
    return S_OK;
  }

 private:
  ~mp3_reader() = default;
  bool open_ = false;
  stream_facts facts_;
  MPEGLAYER3WAVEFORMAT format_{};
  std::atomic<ULONG> count_{1};
};

}  // namespace

// What lasts from one conversion to the next: the decoder with its undecoded input, and the rates
// acmStreamSize calculates with.
struct acm_stream_tag {
  mpg123_handle* mh = nullptr;
  int channels = 0;
  long rate = 0;
  DWORD source_bytes_per_second = 0;
};

// The certificate and the rights are not looked at; the caller receives the reader's first
// reference.
HRESULT WMCreateSyncReader(IUnknown*, DWORD, IWMSyncReader** reader) {
  if (reader == nullptr) return E_POINTER;
  *reader = new mp3_reader;
  return S_OK;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                       void*, DWORD_PTR, DWORD_PTR, DWORD flags) {
  if (stream == nullptr || source == nullptr || destination == nullptr || flags != 0) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  // Decoding is the only change offered: rate and channel count must be the same on both sides, so
  // nothing is resampled or mixed.
  if (source->wFormatTag != WAVE_FORMAT_MPEGLAYER3 || destination->wFormatTag != WAVE_FORMAT_PCM ||
      destination->wBitsPerSample != 16 || destination->nChannels != source->nChannels ||
      destination->nSamplesPerSec != source->nSamplesPerSec || (source->nChannels != 1 && source->nChannels != 2)) {
    return ACMERR_NOTPOSSIBLE;
  }
  if (!library_ready()) return MMSYSERR_ERROR;
  int error = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (mh == nullptr) return MMSYSERR_NOMEM;
  mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  const int channels = source->nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
  // Exactly one output format is allowed, the one the caller's destination describes. Feed mode
  // means the input arrives through mpg123_feed and not from a reader as in scan.
  if (mpg123_format(mh, static_cast<long>(source->nSamplesPerSec), channels, MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_open_feed(mh) != MPG123_OK) {
    mpg123_delete(mh);
    return ACMERR_NOTPOSSIBLE;
  }
  auto* s = new acm_stream_tag;
  s->mh = mh;
  s->channels = source->nChannels;
  s->rate = static_cast<long>(source->nSamplesPerSec);
  // The floor keeps acmStreamSize from dividing by zero when the caller's format leaves the byte
  // rate at 0.
  s->source_bytes_per_second = std::max<DWORD>(source->nAvgBytesPerSec, 1000);
  *stream = s;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (output == nullptr) return MMSYSERR_INVALPARAM;
  // Two bytes a sample: 44100 Hz stereo makes 176400 bytes a second. The 64-bit type keeps the
  // products below from overflowing a DWORD.
  const std::uint64_t pcm_per_second = static_cast<std::uint64_t>(stream->rate) * stream->channels * 2;
  // An MPEG-1 layer III frame decodes to 1152 samples per channel, 4608 bytes in stereo.
  const std::uint64_t frame_pcm = 1152ull * stream->channels * 2;
  // At 16000 source bytes a second, 1600 bytes of MP3 to 44100 Hz stereo give 1600 * 176400 /
  // 16000 = 17640, plus 4608, so 22248 bytes. The division rounds up, so that the buffer is not a
  // byte short.
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    // The PCM of that much MP3 at its rate, and one frame more for what the decoder holds back.
    const std::uint64_t bytes =
        (static_cast<std::uint64_t>(input) * pcm_per_second + stream->source_bytes_per_second - 1) /
            stream->source_bytes_per_second +
        frame_pcm;
    *output = static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
    return MMSYSERR_NOERROR;
  }
  // The reverse rounds down and allows no extra frame: at the same rates 176400 bytes of PCM
  // answer 16000 bytes of MP3.
  if (flags == ACM_STREAMSIZEF_DESTINATION) {
    *output = static_cast<DWORD>(static_cast<std::uint64_t>(input) * stream->source_bytes_per_second / pcm_per_second);
    return MMSYSERR_NOERROR;
  }
  return MMSYSERR_INVALFLAG;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  // Preparing only sets the mark that acmStreamConvert insists on; the buffers themselves are not
  // touched, and other status bits stay.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr) return MMSYSERR_INVALPARAM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
  // Reset before any work, so that a failed feed leaves the header not done and with both counts
  // at zero.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  if (header->cbSrcLength > 0 && header->pbSrc != nullptr) {
    // The decoder takes the block into its own buffer, so the source counts as used in full even
    // if its samples do not fit the destination. An empty source skips this and just draws out
    // what is still waiting.
    if (mpg123_feed(stream->mh, header->pbSrc, header->cbSrcLength) != MPG123_OK) return MMSYSERR_ERROR;
    header->cbSrcLengthUsed = header->cbSrcLength;
  }
  std::size_t used = 0;
  while (header->pbDst != nullptr && used < header->cbDstLength) {
    std::size_t done = 0;
    const int result = mpg123_read(stream->mh, header->pbDst + used, header->cbDstLength - used, &done);
    used += done;
    // A new format is announced without samples, so the loop must go on to get them. An OK without
    // bytes ends it, otherwise it could spin without progress.
    if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
    // Needs more input, or a damaged stretch the decoder gave up on: what came out counts.
    break;
  }
  // Cannot overflow, as used never passes cbDstLength.
  header->cbDstLengthUsed = static_cast<DWORD>(used);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  // Frees the decoder along with any input and samples not yet drawn out, so the last conversion
  // must come before this.
  mpg123_delete(stream->mh);
  delete stream;
  return MMSYSERR_NOERROR;
}
