// Reading scores.
//
//   title NAME
//   tempo BPM
//   meter BEATS_PER_BAR
//   voice NAME INSTRUMENT [gain G] [pan P] [legato L]
//   section NAME            then lines "VOICE | bar | bar ...", until "end"
//   form NAME NAME ...      the order the sections play in, once round the loop
//
// A bar holds notes such as e5:1 (E in octave 5 for one beat), f#4:1/2, bb3:1.5, chords c4+e4+g4:4,
// rests r:1 and, for drums, k s h o t f (kick, snare, hat, open hat, shaker, flutter), combined
// with + as well. A note without a length takes the length of the note before it; "%" repeats the
// voice's previous bar.
#include "score.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace songs {

namespace {

// Turns the text of a score into timed notes in two stages. read_score first goes through the file
// line by line, collecting the voices and the untimed bars of each section, while the small
// parsers turn lengths, pitches, drum letters and instrument names into values. It then walks the
// form and lays the stored bars end to end, so a section named twice yields its notes twice. The
// parsers know nothing of the file: they throw parse_error with a bare message, and read_score
// rethrows it as a runtime_error with the path and line number in front.
struct parse_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double parse_length(const std::string& text) {
  const auto slash = text.find('/');
  auto number = [](const std::string& s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars has to consume the whole text, so "1x" and the "2/3" left over from "1/2/3" are
    // refused. Writing !(v > 0) turns away NaN along with zero and negatives, which also keeps the
    // divisor of a fraction from being zero.
    if (ec != std::errc() || end != s.data() + s.size() || !(v > 0)) throw parse_error("bad length: " + s);
    return v;
  };
  if (slash == std::string::npos) return number(text);
  return number(text.substr(0, slash)) / number(text.substr(slash + 1));
}

// Gives the MIDI number: c4 is (4 + 1) * 12 + 0 = 60, f#4 is 60 + 6 = 66 and bb3 is 48 + 10 = 58.
int parse_pitch(const std::string& text) {
  static const std::map<char, int> steps{{'c', 0}, {'d', 2}, {'e', 4}, {'f', 5}, {'g', 7}, {'a', 9}, {'b', 11}};
  if (text.size() < 2) throw parse_error("bad note: " + text);
  const auto step = steps.find(text[0]);
  if (step == steps.end()) throw parse_error("bad note: " + text);
  int value = step->second;
  std::size_t i = 1;
  // A b after the letter is a flat only if something follows it; the first b of "bb3" has already
  // been taken as the note.
  if (text[i] == '#') ++value, ++i;
  else if (text[i] == 'b' && i + 1 < text.size()) --value, ++i;
  // Exactly one character, the octave digit, may be left by now.
  if (i + 1 != text.size() || text[i] < '0' || text[i] > '8') throw parse_error("bad note: " + text);
  return (text[i] - '0' + 1) * 12 + value;
}

// The enum value comes back as an int so that drum sounds can share the pitch list with MIDI
// numbers.
int parse_drum(const std::string& text) {
  static const std::map<std::string, int> names{{"k", kick},    {"s", snare},  {"h", hat},
                                                {"o", open_hat}, {"t", shaker}, {"f", flutter}};
  const auto it = names.find(text);
  if (it == names.end()) throw parse_error("bad drum: " + text);
  return it->second;
}

instrument parse_instrument(const std::string& text) {
  static const std::map<std::string, instrument> names{
      {"bell", instrument::bell}, {"epiano", instrument::epiano}, {"pluck", instrument::pluck},
      {"marimba", instrument::marimba}, {"bass", instrument::bass}, {"pad", instrument::pad},
      {"flute", instrument::flute}, {"drums", instrument::drums}};
  const auto it = names.find(text);
  if (it == names.end()) throw parse_error("unknown instrument: " + text);
  return it->second;
}

struct bar_note {
  double length;
  std::vector<int> pitches;  // empty: a rest
};
using bar = std::vector<bar_note>;

// Bars carry no start times here, because those depend on where the form places the section.
struct section {
  std::map<int, std::vector<bar>> bars;  // per voice
};

}  // namespace

score read_score(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  score s;
  std::map<std::string, int> voice_index;
  std::map<std::string, section> sections;
  std::vector<std::string> form;
  // current names the open section and is empty outside one, so it also decides how each line is
  // understood.
  std::string line, current;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      // '#' opens a comment at the start of a line or after a blank; inside a note it is a sharp.
      for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
          line.erase(i);
          break;
        }
      std::istringstream words(line);
      std::string head;
      if (!(words >> head)) continue;
      if (!current.empty() && head == "end") {
        current.clear();
      } else if (!current.empty()) {
        const auto v = voice_index.find(head);
        if (v == voice_index.end()) throw parse_error("unknown voice: " + head);
        // The same list is found again for a later line of this voice, so a long part may be split
        // over several lines of the section.
        std::vector<bar>& bars = sections[current].bars[v->second];
        const bool drums = s.voices[v->second].kind == instrument::drums;
        std::string rest;
        std::getline(words, rest);
        std::istringstream bar_texts(rest);
        std::string bar_text;
        // The carried length crosses bar lines but starts again at one beat on each new line of
        // text.
        double last_length = 1;
        while (std::getline(bar_texts, bar_text, '|')) {
          std::istringstream tokens(bar_text);
          std::string token;
          bar b;
          bool repeat = false;
          while (tokens >> token) {
            if (token == "%") {
              // Only this voice's bars in this section count, so "%" cannot reach back into an
              // earlier section.
              if (bars.empty()) throw parse_error("% with no bar before it");
              repeat = true;
              continue;
            }
            const auto colon = token.find(':');
            const std::string what = token.substr(0, colon);
            if (colon != std::string::npos) last_length = parse_length(token.substr(colon + 1));
            bar_note n{last_length, {}};
            if (what != "r") {
              std::istringstream parts(what);
              std::string part;
              while (std::getline(parts, part, '+')) n.pitches.push_back(drums ? parse_drum(part) : parse_pitch(part));
            }
            b.push_back(std::move(n));
          }
          // The copied bar had its length checked when it was first stored, so it skips the check
          // below.
          if (repeat) {
            if (!b.empty()) throw parse_error("% shares its bar with notes");
            bars.push_back(bars.back());
            continue;
          }
          // The text before the first "|" and after a closing one comes through as an empty piece
          // and is not a bar.
          if (b.empty()) continue;
          double total = 0;
          for (const bar_note& n : b) total += n.length;
          // Lengths such as 1/3 are not exact in binary, so three of them are compared with one
          // beat within a tolerance.
          if (std::abs(total - s.meter) > 1e-9)
            throw parse_error(head + ": bar " + std::to_string(bars.size() + 1) + " of section " + current + " holds " +
                              std::to_string(total) + " beats");
          bars.push_back(std::move(b));
        }
      } else if (head == "title") {
        std::getline(words >> std::ws, s.title);
      } else if (head == "tempo") {
        if (!(words >> s.tempo) || s.tempo <= 0) throw parse_error("bad tempo");
      } else if (head == "meter") {
        // Bars are checked against the meter known when they are read, so this line has to come
        // before the sections it governs.
        if (!(words >> s.meter) || s.meter <= 0) throw parse_error("bad meter");
      } else if (head == "voice") {
        voice v;
        std::string kind, key;
        if (!(words >> v.name >> kind)) throw parse_error("voice NAME INSTRUMENT");
        v.kind = parse_instrument(kind);
        double value = 0;
        while (words >> key >> value) {
          if (key == "gain") v.gain = value;
          else if (key == "pan") v.pan = value;
          else if (key == "legato") v.legato = value;
          else throw parse_error("unknown voice setting: " + key);
        }
        voice_index[v.name] = static_cast<int>(s.voices.size());
        s.voices.push_back(v);
      } else if (head == "section") {
        if (!(words >> current)) throw parse_error("section NAME");
        if (sections.count(current)) throw parse_error("section " + current + " given twice");
        // Creates the entry even if no voice line follows, so that a repeated name is caught and
        // the form can find the section.
        sections[current];
      } else if (head == "form") {
        std::string name;
        while (words >> name) form.push_back(name);
      } else {
        throw parse_error("unknown line: " + head);
      }
    }
    if (!current.empty()) throw parse_error("section " + current + " has no end");
    if (form.empty()) throw parse_error("no form");
  } catch (const parse_error& e) {
    throw std::runtime_error(path + ":" + std::to_string(number) + ": " + e.what());
  }

  double at = 0;
  for (const std::string& name : form) {
    const auto it = sections.find(name);
    if (it == sections.end()) throw std::runtime_error(path + ": the form names no section " + name);
    // A voice with no line in a section is missing from its map, so it rests there and does not
    // count as uneven.
    std::size_t bar_count = 0;
    for (const auto& [v, bars] : it->second.bars) {
      if (bar_count && bars.size() != bar_count)
        throw std::runtime_error(path + ": the voices of section " + name + " differ in length");
      bar_count = bars.size();
    }
    for (const auto& [v, bars] : it->second.bars) {
      // Each voice starts again from the section's first beat, so notes end up ordered by section
      // and voice, not by time. Rests store nothing and only move t on.
      double t = at;
      for (const bar& b : bars)
        for (const bar_note& n : b) {
          if (!n.pitches.empty()) s.notes.push_back({v, t, n.length, n.pitches});
          t += n.length;
        }
    }
    // Four bars of meter 4 move the next section on by 16 beats.
    at += static_cast<double>(bar_count) * s.meter;
  }
  s.beats = at;
  return s;
}

}  // namespace songs
