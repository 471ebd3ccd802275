// A song's score as read from assets/songs/*.score: tempo, metre, voices and their timed notes.
#pragma once

#include <string>
#include <vector>

namespace songs {

enum class instrument { bell, epiano, pluck, marimba, bass, pad, flute, drums };

struct voice {
  std::string name;
  instrument kind = instrument::bell;
  double gain = 0.3;
  double pan = 0;       // -1 left ... 1 right
  double legato = 0.92; // share of a note's length it is held
};

// Drum sounds, written k s h o t f in the score.
enum drum { kick = 0, snare, hat, open_hat, shaker, flutter };

struct note {
  int voice;
  double start;             // beats from the song's start
  double length;            // beats
  std::vector<int> pitches; // MIDI numbers, or drum sounds for a drum voice
};

struct score {
  std::string title;
  double tempo = 120;  // beats per minute
  int meter = 4;       // beats per bar
  std::vector<voice> voices;
  std::vector<note> notes;
  double beats = 0;    // length of the whole loop

  double seconds() const { return beats * 60 / tempo; }
};

// Reads a score; throws std::runtime_error naming the file and line of any fault (a bar whose notes
// do not fill it, an unknown voice or note, sections of uneven length).
score read_score(const std::string& path);

}  // namespace songs
