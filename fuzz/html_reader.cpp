// Fuzz target: the HTML tag reader over any bytes, with every event taken and its tag read.
#include <cstddef>
#include <cstdint>

#include "xml/html/html.h"
#include "xml/html/lite_html_reader.h"

namespace {

// Feeds the input to the tag reader as one string, with a handler that reads each attribute as a
// colour and entity-encodes each text, then decodes entities over the whole input. The results are
// dropped: the run only has to finish.
class reader_events : public IHTMLReaderEvents {
public:
  void on_tag_start(const lite_html_tag& tag, uint64, bool& abort) override {
    abort = false;
    if (const HTMLAttributes* a = tag.attributes()) {
      for (int i = 0; i < a->count(); ++i) {
        const HTMLElemAttr attr = a->attribute_at(i);
        (void)attr.colour_value();
        (void)attr.colour_hex_text();
      }
    }
  }
  void on_text(const string& text, uint64, bool& abort) override {
    abort = false;
    (void)html::get_html().encode_entities(text.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const string text(reinterpret_cast<const char*>(data), static_cast<strsize>(size));
  reader_events events;
  lite_html_reader reader;
  reader.set_event_handler(&events);
  // The parity of the input length picks the option: 7 bytes turn it on, 8 turn it off.
  reader.set_option(lite_html_reader::option_resolve_entities, (size & 1) != 0);
  reader.read(text);
  (void)html::get_html().decode_entities(text);
  return 0;
}
