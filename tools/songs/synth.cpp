// Instruments, reverb and master.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace songs {

namespace {

// Renders a score to 16-bit stereo. For each pitch of each note, render has render_tone or
// render_drum fill one reused mono buffer, then adds that buffer, scaled by gain and pan, into a
// left and a right mix at the note's onset. Once all the notes are in, the mix feeds two reverbs,
// is scaled to its peak and faded at both ends. Each pitch takes the next seed, so the noise in a
// sound depends on its place in the score, and the same score gives the same samples.
constexpr double pi = 3.14159265358979323846;
constexpr double tau = 2 * pi;

// A fixed noise source per note, so every build renders the same bytes.
struct noise {
  std::uint32_t state;
  // This generator would stay at zero once it got there; the added 1 keeps seed 0 from starting it
  // so.
  explicit noise(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Maps the 32-bit state to a value between -1 and 1.
    return state / 2147483648.0 - 1;
  }
};

// A sine from a table: the synthesiser calls it tens of millions of times per song.
class sine_table {
 public:
  // The table has one entry more than size, so that the last cell has a right-hand neighbour to
  // interpolate towards.
  sine_table() {
    for (int i = 0; i <= size; ++i) table_[i] = std::sin(tau * i / size);
  }
  double operator()(double phase) const {
    double turns = phase / tau;
    // Taking off the floor wraps negative phases too: -pi/2 is -0.25 turns and becomes 0.75.
    turns -= std::floor(turns);
    const double at = turns * size;
    const int i = static_cast<int>(at);
    const double frac = at - i;
    return table_[i] + (table_[i + 1] - table_[i]) * frac;
  }

 private:
  static constexpr int size = 8192;
  double table_[size + 1];
};

const sine_table fast_sin;

// One cycle of each pad voice: six soft harmonics, each voice with its own phases.
struct pad_waves {
  static constexpr int voices = 3, size = 4096;
  // These ratios set both the starting phases in the table and the playing pitch in render_tone.
  // At 440 Hz the three voices sound at 440, 441.76 and 438.46 Hz, and their slow beating gives
  // the pad its movement.
  static constexpr double detune[voices] = {1.0, 1.004, 0.9965};
  double table[voices][size + 1];
  pad_waves() {
    for (int k = 0; k < voices; ++k)
      for (int i = 0; i <= size; ++i) {
        double v = 0;
        // Whole-number harmonics all close after one cycle, so the table can be read round and
        // round without a step.
        for (int h = 1; h <= 6; ++h) v += std::sin(tau * h * i / size + h * detune[k]) / (h * h);
        table[k][i] = v;
      }
  }
  double at(int k, double cycles) const {
    const double turns = cycles - std::floor(cycles);
    const double x = turns * size;
    const int i = static_cast<int>(x);
    return table[k][i] + (table[k][i + 1] - table[k][i]) * (x - i);
  }
};

// Note 69 is 440 Hz, and each 12 notes double it: 81 gives 880.
double frequency(int midi) { return 440 * std::pow(2.0, (midi - 69) / 12.0); }

// Attack, then held until the gate closes, then a release of `release` seconds.
double gate_env(double t, double gate, double attack, double release) {
  double e = t < attack ? t / attack : 1;
  // Since exp(-4.6) is about 0.01, the level is down to 1% once `release` seconds have passed
  // after the gate. A gate shorter than the attack starts the release while the attack is still
  // rising.
  if (t > gate) e *= std::exp(-(t - gate) / (release / 4.6));
  return e;
}

// One note of one pitch into a mono buffer (starting at its onset). Returns the samples used.
void render_tone(instrument kind, int midi, double gate, std::uint32_t seed, std::vector<double>& out) {
  const double f = frequency(midi);
  const double dt = 1.0 / sample_rate;
  // Each tail below is at least as long as the release that goes with it, so the buffer ends at
  // about 1% of its level or less and the cut is not heard as a click. Lengthening a release means
  // lengthening its tail.
  auto length_for = [&](double tail) { return static_cast<std::size_t>((gate + tail) * sample_rate); };
  switch (kind) {
    case instrument::bell: {  // FM with a bright, quickly fading modulator
      out.assign(length_for(1.6), 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // The modulation depth falls from 2 to about 0.74 in 0.22 s, so the strike is bright and
        // the ring is plain. The modulator at 3.5 times the pitch adds partials that are not whole
        // multiples of it, as in struck metal.
        const double index = 2.0 * std::exp(-t / 0.22);
        const double tone = fast_sin(tau * f * t + index * fast_sin(tau * 3.5 * f * t)) * 0.8 +
                            0.2 * fast_sin(tau * 2 * f * t) * std::exp(-t / 0.35);
        out[i] = tone * std::exp(-t / 0.9) * gate_env(t, gate, 0.003, 0.5);
      }
      break;
    }
    case instrument::epiano: {
      out.assign(length_for(1.2), 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // The depth settles at 0.2 instead of zero, so a held note keeps some colour. The partial
        // at 14 times the pitch below is gone within a few hundredths of a second and is heard
        // only as the strike.
        const double index = 1.4 * std::exp(-t / 0.5) + 0.2;
        const double tone = fast_sin(tau * f * t + index * fast_sin(tau * f * t)) +
                            0.12 * fast_sin(tau * 14 * f * t) * std::exp(-t / 0.02);
        out[i] = 0.8 * tone * std::exp(-t / 1.6) * gate_env(t, gate, 0.004, 0.35);
      }
      break;
    }
    case instrument::pluck: {  // a plucked string: a delay line of noise, averaged as it circulates
      out.assign(length_for(1.2), 0);
      // The line holds one cycle: a4 at 440 Hz takes 100 samples, the fraction being dropped.
      const std::size_t period = std::max<std::size_t>(2, static_cast<std::size_t>(sample_rate / f));
      std::vector<double> line(period);
      noise n(seed);
      double previous = 0;
      for (double& v : line) previous = v = 0.5 * previous + 0.5 * n.next();  // a soft pick
      for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < period; ++k) line[k] = 0.5 * (line[k] + line[(k + 1) % period]);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t k = i % period;
        const double v = line[k];
        // Averaging neighbours wears down high partials faster than low ones, and 0.996 takes a
        // little off everything on each trip round. Low notes have longer lines and make fewer
        // trips a second, so they ring longer.
        line[k] = 0.996 * 0.5 * (v + line[(k + 1) % period]);
        out[i] = 0.7 * v * gate_env(i * dt, gate, 0.001, 0.25);
      }
      break;
    }
    case instrument::marimba: {
      out.assign(length_for(0.8), 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        const double tone = fast_sin(tau * f * t) * std::exp(-t / 0.45) +
                            0.3 * fast_sin(tau * 3.93 * f * t) * std::exp(-t / 0.07) +
                            0.1 * fast_sin(tau * 9.2 * f * t) * std::exp(-t / 0.015);
        // The gate is held open 0.6 s longer, so even a short note rings out by its own decays.
        // The 0.8 s tail is this 0.6 plus the 0.2 s release.
        out[i] = tone * gate_env(t, gate + 0.6, 0.001, 0.2);
      }
      break;
    }
    case instrument::bass: {
      out.assign(length_for(0.2), 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        const double phase = tau * f * t;
        const double tone = fast_sin(phase) + 0.25 * fast_sin(2 * phase) + 0.08 * fast_sin(3 * phase);
        const double body = 0.7 + 0.3 * std::exp(-t / 0.15);
        out[i] = 0.8 * tone * body * gate_env(t, gate, 0.008, 0.09);
      }
      break;
    }
    case instrument::pad: {  // three slightly detuned voices of soft harmonics, slow to swell
      out.assign(length_for(0.9), 0);
      static const pad_waves waves;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        double tone = 0;
        for (int k = 0; k < pad_waves::voices; ++k) tone += waves.at(k, f * pad_waves::detune[k] * t);
        out[i] = 0.3 * tone * gate_env(t, gate, 0.35, 0.8);
      }
      break;
    }
    case instrument::flute: {
      out.assign(length_for(0.2), 0);
      noise n(seed);
      double phase = 0, breath = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // Vibrato is absent for the first 0.15 s and reaches its full 0.4% at 0.4 s.
        const double vibrato = 1 + 0.004 * std::min(1.0, std::max(0.0, (t - 0.15) * 4)) * fast_sin(tau * 5.2 * t);
        // The phase is summed step by step because the frequency moves; multiplying the changing
        // frequency by t would make the swing grow with the note's age.
        phase += tau * f * vibrato * dt;
        breath = 0.9 * breath + 0.1 * n.next();
        const double tone = fast_sin(phase) + 0.28 * fast_sin(2 * phase) + 0.08 * fast_sin(3 * phase) + 0.15 * breath;
        out[i] = 0.7 * tone * gate_env(t, gate, 0.045, 0.12);
      }
      break;
    }
    // The buffer is left as it was; render sends drum voices to render_drum instead.
    case instrument::drums:
      break;
  }
}

void render_drum(int which, std::uint32_t seed, std::vector<double>& out) {
  noise n(seed);
  const double dt = 1.0 / sample_rate;
  double last = 0, band = 0, low = 0;
  // The difference of successive noise samples weakens the lows; the hats take the difference a
  // second time for a thinner sound.
  auto highpassed = [&] {
    const double x = n.next(), y = x - last;
    last = x;
    return y;
  };
  switch (which) {
    case kick: {
      out.assign(sample_rate * 4 / 10, 0);
      double phase = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        // The pitch drops from 130 Hz towards 45 Hz, most of the way within a tenth of a second.
        phase += tau * (45 + 85 * std::exp(-t / 0.035)) * dt;
        out[i] = fast_sin(phase) * std::exp(-t / 0.22) * std::min(1.0, t / 0.002);
      }
      break;
    }
    case snare:
      out.assign(sample_rate / 4, 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        out[i] = (0.55 * highpassed() * std::exp(-t / 0.09) + 0.4 * fast_sin(tau * 185 * t) * std::exp(-t / 0.05)) *
                 std::min(1.0, t / 0.001);
      }
      break;
    case hat:
    case open_hat: {
      const double decay = which == hat ? 0.028 : 0.18;
      // Six decay times bring the level to about 0.25%: 0.168 s for the closed hat, 1.08 s for the
      // open one.
      out.assign(static_cast<std::size_t>((decay * 6) * sample_rate), 0);
      double prev = 0;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double x = highpassed(), y = x - prev;
        prev = x;
        out[i] = 0.3 * y * std::exp(-(i * dt) / decay);
      }
      break;
    }
    case shaker:
      out.assign(sample_rate / 8, 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        out[i] = 0.25 * highpassed() * std::min(1.0, t / 0.012) * std::exp(-t / 0.035);
      }
      break;
    case flutter:  // a soft rush of air beating like wings
      out.assign(sample_rate * 3 / 10, 0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = i * dt;
        low = 0.85 * low + 0.15 * n.next();
        band = 0.7 * band + 0.3 * (n.next() - low);
        // The quarter-turn offset starts the beat at zero, so the sound opens from silence and
        // then swells 18 times a second.
        const double beat = 0.5 + 0.5 * fast_sin(tau * 18 * t - pi / 2);
        out[i] = 0.6 * band * beat * std::min(1.0, t / 0.02) * std::exp(-t / 0.09);
      }
      break;
  }
}

// A small stereo reverb: parallel damped combs, then all-passes, with delays that differ per side.
class reverb {
 public:
  explicit reverb(int side) {
    const int combs[] = {1116, 1188, 1277, 1356};
    const int passes[] = {556, 441};
    for (int c : combs) comb_.push_back({std::vector<double>(c + side * 23, 0), 0, 0});
    for (int a : passes) pass_.push_back({std::vector<double>(a + side * 23, 0), 0, 0});
  }
  double process(double x) {
    double out = 0;
    for (line& c : comb_) {
      const double y = c.buffer[c.at];
      c.state = y * 0.75 + c.state * 0.25;  // damping
      // The feedback has to stay below 1 for the tail to die away. The old sample was read first,
      // so the delay is the full length of the buffer.
      c.buffer[c.at] = x + c.state * 0.8;
      c.at = (c.at + 1) % c.buffer.size();
      out += y;
    }
    for (line& a : pass_) {
      const double y = a.buffer[a.at];
      // This has to use out before the line below replaces it.
      a.buffer[a.at] = out + y * 0.5;
      a.at = (a.at + 1) % a.buffer.size();
      out = y - out * 0.5;
    }
    return out * 0.25;
  }

 private:
  struct line {
    std::vector<double> buffer;
    // The cell holding the oldest sample, read and then overwritten on each step.
    std::size_t at;
    // The damping filter's memory; the all-passes leave it at zero.
    double state;
  };
  std::vector<line> comb_, pass_;
};

}  // namespace

std::vector<std::int16_t> render(const score& s) {
  const double seconds_per_beat = 60 / s.tempo;
  const std::size_t frames = static_cast<std::size_t>(std::llround(s.seconds() * sample_rate));
  std::vector<double> left(frames, 0), right(frames, 0);
  std::vector<double> tone;
  std::uint32_t seed = 1;
  for (const note& n : s.notes) {
    const voice& v = s.voices[n.voice];
    // Rounded from the absolute beat, so rounding errors do not add up along the song.
    const std::size_t start = static_cast<std::size_t>(std::llround(n.start * seconds_per_beat * sample_rate));
    const double gate = n.length * seconds_per_beat * v.legato;
    // The squares of the two gains sum to 1, so loudness holds across the pan: centre gives about
    // 0.707 on each side, and -1 gives 1 and 0.
    const double l = std::cos((v.pan + 1) * pi / 4), r = std::sin((v.pan + 1) * pi / 4);
    for (int pitch : n.pitches) {
      if (v.kind == instrument::drums)
        render_drum(pitch, seed++, tone);
      else
        render_tone(v.kind, pitch, gate, seed++, tone);
      // Whatever rings past the loop's end is dropped: scores end on a rest, so it is already quiet.
      const double g = v.gain / std::sqrt(static_cast<double>(n.pitches.size()));
      for (std::size_t i = 0; i < tone.size() && start + i < frames; ++i) {
        left[start + i] += tone[i] * g * l;
        right[start + i] += tone[i] * g * r;
      }
    }
  }
  reverb room_left(0), room_right(1);
  for (std::size_t i = 0; i < frames; ++i) {
    // Taken before either side is changed, so both reverbs hear the same dry signal.
    const double mid = 0.5 * (left[i] + right[i]);
    left[i] += 0.22 * room_left.process(mid);
    right[i] += 0.22 * room_right.process(mid);
  }
  // Level to -1 dBFS, then fade both ends so the loop joins without a click, gap or not.
  double peak = 0;
  for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  // A score with no frames or no sounding notes also ends here, before the division by peak.
  if (!std::isfinite(peak) || peak <= 0) throw std::runtime_error(s.title + ": the mix is silent or not finite");
  const double scale = 0.89 / peak;
  const std::size_t fade_in = sample_rate * 4 / 1000, fade_out = sample_rate * 40 / 1000;
  std::vector<std::int16_t> pcm(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    double g = scale;
    if (i < fade_in) g *= 0.5 - 0.5 * std::cos(pi * i / fade_in);
    // The last frame has i = frames - 1, which makes the gain exactly zero, as the fade-in does
    // for frame 0.
    if (i + fade_out >= frames) g *= 0.5 - 0.5 * std::cos(pi * (frames - 1 - i) / fade_out);
    pcm[2 * i] = static_cast<std::int16_t>(std::lround(std::clamp(left[i] * g, -1.0, 1.0) * 32767));
    pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(std::clamp(right[i] * g, -1.0, 1.0) * 32767));
  }
  return pcm;
}

}  // namespace songs
