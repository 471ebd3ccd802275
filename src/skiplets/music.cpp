// The background music player (see music.h).
#include "skiplets/music.h"

#include <algorithm>
#include <cstring>

#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_sync.h"
#include "platform/user/user.h"

namespace {

// The song is fed to the decoder in pieces of this many bytes, by both players. The ACM buffers
// are sized from it, so the read size and the header's source length must change together.
constexpr DWORD source_block = 522;

template <class T>
void release(T*& p) {
  // Null is accepted and the pointer is cleared, so a cleanup path may release interfaces that
  // were never obtained.
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Returns the failure code so that a caller can report and fail in one statement.
HRESULT fail(const char* diagnostic) {
  OutputDebugStringA(diagnostic);
  OutputDebugStringA("\n");
  return E_FAIL;
}

// The song's duration and its MPEG layer III format block, from the reader over the stream.
HRESULT read_format(IStream* stream, double& duration, MPEGLAYER3WAVEFORMAT& format) {
  IWMSyncReader* reader = nullptr;
  if (FAILED(WMCreateSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &reader)) || reader == nullptr) {
    return fail("Cannot create the media reader");
  }
  // All four start as null, so the releases at the end are right whichever step failed.
  IWMHeaderInfo* info = nullptr;
  IWMProfile* profile = nullptr;
  IWMStreamConfig* config = nullptr;
  IWMMediaProps* props = nullptr;
  HRESULT result = reader->OpenStream(stream);
  if (FAILED(result)) {
    result = fail("inputFormat->wFormatTag == WAVE_FORMAT_MPEGLAYER3");
  } else if (FAILED(reader->QueryInterface(IWMHeaderInfo::iid, reinterpret_cast<void**>(&info)))) {
    result = fail("Cannot read the song's header");
  } else {
    WORD stream_number = 0;
    WMT_ATTR_DATATYPE type{};
    std::uint64_t units = 0;
    // In: the room for the value. Out: the bytes written.
    WORD length = sizeof units;
    if (SUCCEEDED(info->GetAttributeByName(&stream_number, u"Duration", &type, reinterpret_cast<BYTE*>(&units),
                                           &length))) {
      // The attribute counts units of 100 nanoseconds: 1800000000 is 180 seconds. A song without
      // it is not refused; the duration is then left as it was.
      duration = static_cast<double>(units) * 1e-7;
    }
    // The media type is asked for twice: first with no buffer, to learn its size, then into a
    // buffer of that size, since the format block makes its length variable.
    DWORD size = 0;
    std::vector<unsigned char> buffer;
    if (FAILED(reader->QueryInterface(IWMProfile::iid, reinterpret_cast<void**>(&profile))) ||
        FAILED(profile->GetStream(0, &config)) ||
        FAILED(config->QueryInterface(IWMMediaProps::iid, reinterpret_cast<void**>(&props))) ||
        FAILED(props->GetMediaType(nullptr, &size)) || size < sizeof(WM_MEDIA_TYPE)) {
      result = fail("Cannot read the song's media type");
    } else {
      buffer.assign(size, 0);
      auto* media = reinterpret_cast<WM_MEDIA_TYPE*>(buffer.data());
      if (FAILED(props->GetMediaType(media, &size))) {
        result = fail("Cannot read the song's media type");
      } else if (!(media->majortype == WMMEDIATYPE_Audio)) {
        result = fail("mediaType->majortype == WMMEDIATYPE_Audio");
      } else if (media->pbFormat == nullptr || media->cbFormat < sizeof format ||
                 reinterpret_cast<const WAVEFORMATEX*>(media->pbFormat)->wFormatTag != WAVE_FORMAT_MPEGLAYER3) {
        result = fail("inputFormat->wFormatTag == WAVE_FORMAT_MPEGLAYER3");
      } else {
        // Copied out because the buffer behind the media type ends with this branch. The checks
        // above made sure that the block is large enough for the whole structure.
        std::memcpy(&format, media->pbFormat, sizeof format);
      }
    }
  }
  release(props);
  release(config);
  release(profile);
  release(info);
  reader->Release();
  return result;
}

}  // namespace

// Decodes the whole song into memory ahead of play: read_format finds the format and duration, the
// ACM stream converts block by block, and append_pcm collects the result.
HRESULT simple_wave_player::load_mp3(const void* bytes, std::uint32_t count) {
  close();
  CoInitialize(nullptr);
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, count);
  if (block == nullptr) return fail("mp3HGlobal != 0");
  if (count > 0) std::memcpy(GlobalLock(block), bytes, count);
  IStream* stream = nullptr;
  // FALSE leaves the memory block with this function, which therefore frees it on each way out,
  // after the stream over it has gone.
  if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || stream == nullptr) {
    GlobalFree(block);
    return fail("Cannot open a stream over the song");
  }
  MPEGLAYER3WAVEFORMAT input{};
  HRESULT result = read_format(stream, duration, input);
  HACMSTREAM acm = nullptr;
  if (SUCCEEDED(result)) {
    // 16-bit samples at the song's own rate and channel count, so the decoder does not have to
    // resample. At 44100 Hz in stereo that is 176400 bytes a second and 4 bytes per sample frame.
    pcm_format = WAVEFORMATEX{WAVE_FORMAT_PCM,
                              input.wfx.nChannels,
                              input.wfx.nSamplesPerSec,
                              input.wfx.nSamplesPerSec * input.wfx.nChannels * 2u,
                              static_cast<WORD>(input.wfx.nChannels * 2),
                              16,
                              0};
    const double estimate = static_cast<double>(pcm_format.nAvgBytesPerSec) * duration;
    // 180 seconds at 176400 bytes a second reserve 31752000 bytes at once. An estimate that is
    // zero or does not fit 32 bits reserves nothing, and append_pcm grows the buffer as data
    // arrives.
    pcm_capacity = estimate > 0 && estimate < 0xFFFFFFFF ? static_cast<std::uint32_t>(estimate) : 0;
    pcm.assign(pcm_capacity, 0);
    switch (acmStreamOpen(&acm, nullptr, &input.wfx, &pcm_format, nullptr, 0, 0, 0)) {
      case MMSYSERR_NOERROR: break;
      case ACMERR_NOTPOSSIBLE: result = fail("No ACM filter found capable of decoding MP3"); break;
      case MMSYSERR_INVALPARAM: result = fail("Invalid parameters passed to acmStreamOpen"); break;
      default: result = fail("Some error opening ACM decoding stream!"); break;
    }
  }
  DWORD destination_size = 0;
  if (SUCCEEDED(result) &&
      (acmStreamSize(acm, source_block, &destination_size, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
       destination_size == 0)) {
    result = fail("rawbufsize > 0");
  }
  if (SUCCEEDED(result)) {
    std::vector<BYTE> source(source_block);
    std::vector<BYTE> destination(static_cast<std::size_t>(destination_size) * 16);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = source.data();
    h.cbSrcLength = source_block;
    h.pbDst = destination.data();
    h.cbDstLength = static_cast<DWORD>(destination.size());
    // Prepared once for the whole loop, so the two buffers must not be resized or moved until the
    // header is unprepared.
    if (acmStreamPrepareHeader(acm, &h, 0) != MMSYSERR_NOERROR) {
      result = fail("Cannot prepare the ACM stream header");
    } else {
      // read_format has moved the stream's position, so decoding must go back to the first byte.
      stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
      pcm_length = 0;
      ULONG got = 0;
      // A last block shorter than 522 bytes is not converted.
      while (stream->Read(source.data(), source_block, &got) == S_OK && got == source_block) {
        // A block that fails to convert ends the song there. What was decoded before it is kept,
        // and the load still counts as a success.
        if (acmStreamConvert(acm, &h, ACM_STREAMCONVERTF_BLOCKALIGN) != MMSYSERR_NOERROR) break;
        if (!append_pcm(destination.data(), std::min(h.cbDstLengthUsed, h.cbDstLength))) break;
      }
      acmStreamUnprepareHeader(acm, &h, 0);
    }
  }
  if (acm != nullptr) acmStreamClose(acm, 0);
  stream->Release();
  GlobalFree(block);
  if (FAILED(result)) {
    // After a failure the length is 0, which makes play return without opening a device.
    pcm.clear();
    pcm_length = 0;
  }
  return result;
}

bool simple_wave_player::append_pcm(const unsigned char* bytes, std::uint32_t count) {
  if (count == 0) return true;
  // Tested by subtraction because the sum itself could wrap round in 32 bits.
  if (count > 0xFFFFFFFFu - pcm_length) return false;
  const std::uint32_t needed = pcm_length + count;
  if (needed > pcm.size()) {
    // The duration was short of the truth: grow by a quarter at least, never past 4 GiB.
    const std::uint64_t grown = std::max<std::uint64_t>(needed, pcm.size() + pcm.size() / 4);
    // With 1000 bytes of room, 950 used and 100 to add, 1050 are needed and a quarter more gives
    // 1250, so the buffer grows to 1250. Growing in proportion keeps the number of copies low.
    pcm.resize(static_cast<std::size_t>(std::min<std::uint64_t>(grown, 0xFFFFFFFFu)));
    pcm_capacity = static_cast<std::uint32_t>(pcm.size());
  }
  std::memcpy(pcm.data() + pcm_length, bytes, count);
  pcm_length = needed;
  return true;
}

void simple_wave_player::close_device() {
  if (wave_out == nullptr) return;
  // The order matters: the reset makes the device give the buffer back, a header still queued
  // cannot be unprepared, and a device with queued buffers refuses to close.
  waveOutReset(wave_out);
  waveOutUnprepareHeader(wave_out, &header, sizeof header);
  waveOutClose(wave_out);
  wave_out = nullptr;
}

void simple_wave_player::play() {
  close_device();
  // Only after close_device, which still needs the old header to unprepare it.
  header = WAVEHDR{};
  if (pcm_length == 0) return;
  // The device reads straight from pcm, so the vector must not be resized or freed while the
  // device is open.
  header.lpData = reinterpret_cast<LPSTR>(pcm.data());
  header.dwBufferLength = pcm_length;
  if (waveOutOpen(&wave_out, WAVE_MAPPER, &pcm_format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    wave_out = nullptr;
    return;
  }
  waveOutPrepareHeader(wave_out, &header, sizeof header);
  waveOutWrite(wave_out, &header, sizeof header);
}

// Bytes played since the device was opened, comparable with pcm_length. Zero also stands for no
// device or a failed query, so replay_when_ended does not take either for the end of the song.
std::uint32_t simple_wave_player::position() {
  if (wave_out == nullptr) return 0;
  MMTIME time{};
  time.wType = TIME_BYTES;
  if (waveOutGetPosition(wave_out, &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  return time.u.cb;
}

void simple_wave_player::close() {
  // The device goes first, as it may still be reading the PCM that is freed below.
  close_device();
  header = WAVEHDR{};
  pcm.clear();
  pcm.shrink_to_fit();
  pcm_length = 0;
  pcm_capacity = 0;
}

bool simple_wave_player::replay_when_ended() {
  // Without PCM there is nothing to replay: reopening the device for an empty song would only
  // spin.
  if (!has_pcm() || wave_out == nullptr || position() < pcm_length) return false;
  play();
  return true;
}

void rest_unless_asked(std::uint32_t milliseconds) {
  // With no handles to wait for, WAIT_OBJECT_0 means that a posted message has arrived. A plain
  // timeout skips the peek.
  if (MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLPOSTMESSAGE) == WAIT_OBJECT_0) {
    // Seen now: a message nobody takes wakes the next wait no more.
    MSG msg;
    // The message stays in the queue for whoever handles it.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
}

HRESULT streaming_wave_player::open(const void* bytes, std::uint32_t count) {
  close();
  CoInitialize(nullptr);
  // The reader takes a stream over memory of its own: a copy for as long as it reads the header.
  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, count);
  if (block == nullptr) return fail("mp3HGlobal != 0");
  if (count > 0) std::memcpy(GlobalLock(block), bytes, count);
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || stream == nullptr) {
    GlobalFree(block);
    return fail("Cannot open a stream over the song");
  }
  HRESULT result = read_format(stream, duration, input);
  stream->Release();
  GlobalFree(block);
  if (FAILED(result)) return result;
  pcm_format = WAVEFORMATEX{WAVE_FORMAT_PCM,
                            input.wfx.nChannels,
                            input.wfx.nSamplesPerSec,
                            input.wfx.nSamplesPerSec * input.wfx.nChannels * 2u,
                            static_cast<WORD>(input.wfx.nChannels * 2),
                            16,
                            0};
  // The song is not copied: the caller's bytes must stay in place until close, because fill reads
  // from them throughout.
  mp3 = static_cast<const unsigned char*>(bytes);
  mp3_length = count;
  rounds = 0;
  // On failure the pointer to the caller's bytes is dropped again, and with no decoder open play
  // does nothing.
  if (!open_decoder()) {
    mp3 = nullptr;
    mp3_length = 0;
    return E_FAIL;
  }
  return S_OK;
}

// Opens a decoder for one round of the song. Called by open for the first round and by fill for
// each later one, it puts the read position and the carried bytes back to the start.
bool streaming_wave_player::open_decoder() {
  const MMRESULT opened = acmStreamOpen(&acm, nullptr, &input.wfx, &pcm_format, nullptr, 0, 0, 0);
  if (opened != MMSYSERR_NOERROR) {
    acm = nullptr;
    fail(opened == ACMERR_NOTPOSSIBLE    ? "No ACM filter found capable of decoding MP3"
         : opened == MMSYSERR_INVALPARAM ? "Invalid parameters passed to acmStreamOpen"
                                         : "Some error opening ACM decoding stream!");
    return false;
  }
  DWORD destination_size = 0;
  if (acmStreamSize(acm, source_block, &destination_size, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR ||
      destination_size == 0) {
    fail("rawbufsize > 0");
    close_decoder();
    return false;
  }
  source.assign(source_block, 0);
  destination.assign(static_cast<std::size_t>(destination_size) * 16, 0);
  acm_header = ACMSTREAMHEADER{};
  acm_header.cbStruct = sizeof acm_header;
  acm_header.pbSrc = source.data();
  acm_header.cbSrcLength = source_block;
  acm_header.pbDst = destination.data();
  acm_header.cbDstLength = static_cast<DWORD>(destination.size());
  if (acmStreamPrepareHeader(acm, &acm_header, 0) != MMSYSERR_NOERROR) {
    fail("Cannot prepare the ACM stream header");
    close_decoder();
    return false;
  }
  mp3_read = 0;
  carry_from = carry_to = 0;
  round_bytes = 0;
  return true;
}

void streaming_wave_player::close_decoder() {
  if (acm == nullptr) return;
  // open_decoder also comes here when preparing the header failed, so the flag decides whether
  // there is anything to unprepare.
  if ((acm_header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) != 0) acmStreamUnprepareHeader(acm, &acm_header, 0);
  acmStreamClose(acm, 0);
  // A null decoder is the mark that play and fill go by to stop.
  acm = nullptr;
}

// Fills one block with PCM, first from what the last conversion left over, then by converting
// further pieces, going round the song as often as needed. Returns false when nothing could be put
// in.
bool streaming_wave_player::fill(int index) {
  std::vector<unsigned char>& block = blocks[index];
  // After the first fill the size no longer changes, so the memory stays where the prepared header
  // points.
  block.resize(buffer_bytes);
  std::uint32_t filled = 0;
  while (filled < buffer_bytes && acm != nullptr) {
    if (carry_from < carry_to) {
      // With 1000 decoded bytes waiting and 400 free in the block, 400 are copied now and 600 stay
      // for the next call.
      const std::uint32_t n = std::min(carry_to - carry_from, buffer_bytes - filled);
      std::memcpy(block.data() + filled, destination.data() + carry_from, n);
      carry_from += n;
      filled += n;
      round_bytes += n;
      continue;
    }
    // A last block shorter than 522 bytes is not converted: the song starts again, with a
    // decoder of its own for the new round. A round that gave nothing would only spin.
    if (mp3_length - mp3_read < source_block) {
      // Read before open_decoder, which sets the count back to 0.
      const bool gave = round_bytes > 0;
      close_decoder();
      if (!gave || !open_decoder()) break;
      ++rounds;
      continue;
    }
    std::memcpy(source.data(), mp3 + mp3_read, source_block);
    mp3_read += source_block;
    if (acmStreamConvert(acm, &acm_header, ACM_STREAMCONVERTF_BLOCKALIGN) != MMSYSERR_NOERROR) {
      // With nothing left to read, the next pass takes the branch above: it starts a new round if
      // this one gave any sound, and otherwise ends.
      mp3_read = mp3_length;  // a damaged song plays no further this round
      continue;
    }
    carry_from = 0;
    carry_to = std::min(acm_header.cbDstLengthUsed, acm_header.cbDstLength);
  }
  WAVEHDR& header = headers[index];
  // Only the data pointer and length are set. The flags stay as they are, because pump needs them
  // to see whether the header is already prepared.
  header.lpData = reinterpret_cast<LPSTR>(block.data());
  header.dwBufferLength = filled;
  return filled > 0;
}

void streaming_wave_player::play() {
  if (acm == nullptr) return;
  // No callback is asked for, so finished blocks are noticed only when pump looks at their flags.
  if (waveOutOpen(&wave_out, WAVE_MAPPER, &pcm_format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    wave_out = nullptr;
    return;
  }
  for (int i = 0; i < buffer_count; ++i) {
    headers[i] = WAVEHDR{};
    // Headers not reached stay unprepared, and pump counts them as idle.
    if (!fill(i)) break;
    waveOutPrepareHeader(wave_out, &headers[i], sizeof headers[i]);
    waveOutWrite(wave_out, &headers[i], sizeof headers[i]);
  }
}

// Has to be called often enough that the queued blocks do not run out between two calls, since
// nothing else refills them.
void streaming_wave_player::pump() {
  if (wave_out == nullptr) return;
  // The null device retires what its clock says it has played when asked where it is.
  MMTIME time{};
  time.wType = TIME_BYTES;
  waveOutGetPosition(wave_out, &time, sizeof time);
  for (int i = 0; i < buffer_count; ++i) {
    WAVEHDR& header = headers[i];
    // A block is free if it was never handed over or if the device is done with it. One still in
    // the queue must not be touched, as the device is reading it.
    const bool idle = (header.dwFlags & WHDR_PREPARED) == 0 || (header.dwFlags & WHDR_DONE) != 0;
    if (!idle || (header.dwFlags & WHDR_INQUEUE) != 0) continue;
    if (!fill(i)) continue;
    // A header is prepared on its first use and then reused as it is until close.
    if ((header.dwFlags & WHDR_PREPARED) == 0) waveOutPrepareHeader(wave_out, &header, sizeof header);
    waveOutWrite(wave_out, &header, sizeof header);
  }
}

void streaming_wave_player::close() {
  if (wave_out != nullptr) {
    // The reset returns the queued blocks, so that their headers can be unprepared and the device
    // closed. Only after that may the blocks' memory be freed.
    waveOutReset(wave_out);
    for (WAVEHDR& header : headers) {
      if ((header.dwFlags & WHDR_PREPARED) != 0) waveOutUnprepareHeader(wave_out, &header, sizeof header);
    }
    waveOutClose(wave_out);
    wave_out = nullptr;
  }
  for (WAVEHDR& header : headers) header = WAVEHDR{};
  close_decoder();
  for (auto& block : blocks) {
    block.clear();
    block.shrink_to_fit();
  }
  source.clear();
  source.shrink_to_fit();
  destination.clear();
  destination.shrink_to_fit();
  mp3 = nullptr;
  mp3_length = mp3_read = 0;
}

// Counts capacity, the memory really held, not the bytes in use. The song itself is left out, as
// it belongs to the caller.
std::size_t streaming_wave_player::held_bytes() const {
  std::size_t held = destination.capacity() + source.capacity();
  for (const auto& block : blocks) held += block.capacity();
  return held;
}

void play_until_stopped(const void* mp3, std::uint32_t count, bool (*keep_playing)()) {
  streaming_wave_player player;
  // If the song cannot be opened, the loop still runs until keep_playing says stop; pump then has
  // no device and returns at once.
  if (SUCCEEDED(player.open(mp3, count))) player.play();
  while (keep_playing()) {
    // The rest is at most 100 ms and ends early on a posted message, so a request to stop that
    // comes with one is seen promptly.
    rest_unless_asked(100);
    player.pump();
  }
  player.close();
}
