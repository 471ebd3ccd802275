// file::serializable: objects that write themselves to a stream and read themselves back.
#pragma once

namespace file {

class ostream;
class istream;

class serializable {
public:
  serializable() = default;
  serializable(const serializable&) = default;
  serializable& operator=(const serializable&) = default;
  virtual ~serializable() = default;

  // Every serializable class writes itself.
  virtual void write(ostream& stream) const = 0;
  // The shared entry: forwards to write.
  virtual void write_shared(ostream& stream) const { write(stream); }
  // Nothing here.
  virtual void read(istream&) {}
};

}  // namespace file
