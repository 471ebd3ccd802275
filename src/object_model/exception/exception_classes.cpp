// The concrete exception classes: what each keeps and the pieces it writes when built or
// copied.
#include "object_model/exception/debug_print.h"
#include "object_model/exception/exception.h"
#include "object_model/module.h"
#include "platform/debug/debug.h"
#include "platform/kernel/kernel.h"

namespace {

// The constant "%s" format means a percent sign inside a piece is printed as it stands and never
// read as a conversion.
void write(const char* piece) { debug_print("%s", piece); }

// name("text"), or name(NULL) for a null text; the text is an argument, never a format.
void write_text(const char* name, const char* text) {
  // The two forms keep a null text apart from an empty one: for ":misc", an empty text gives
  // :misc("") and null gives :misc(NULL).
  if (text != nullptr) {
    debug_print("%s(\"%s\")", name, text);
  } else {
    debug_print("%s(NULL)", name);
  }
}

// Members built from a text that may be null: null gives the empty string.
string text_or_empty(const char* text) { return text != nullptr ? string(text) : string(); }

// The message-text form of get_error_message.
bool copy_message_text(const char* message, string& text) {
  // A message that was never set is null and becomes the empty text here, so the caller gets true
  // and cannot tell that case from an empty message.
  text = message != nullptr ? message : "";
  return true;
}

}  // namespace

// ---- simple_exception family ----

simple_exception::simple_exception(quelm::application* app) : object(app) { append_description(":simple"); }

// The text is used twice: quoted in the description, as in :simple("no disk"), and bare as the
// message that get_error_message hands out. Derived classes that pass their text to this
// constructor therefore need no message member of their own.
simple_exception::simple_exception(quelm::application* app, const char* text) : object(app) {
  if (text != nullptr) {
    append_description(":simple(\"");
    append_description(text);
    append_description("\")");
  } else {
    append_description(":simple(NULL)");
  }
  // Runs for a null text as well, so append_message has to accept null.
  append_message(text);
}

// The unnamed pointer parameter is ignored, and the result is true even when no message was set.
bool simple_exception::get_error_message(string& text, uint32*) const {
  return copy_message_text(get_message_text(), text);
}

// With no app argument, get_thread_app supplies one, asked once for each part. The (void) in the
// piece tells this form from the one that is given an app.
memory_exception::memory_exception() : object(get_thread_app()), simple_exception(get_thread_app()) {
  write(":memory(void)");
}

memory_exception::memory_exception(quelm::application* app) : object(app), simple_exception(app) {
  write(":memory");
}

// The simple part is built first, so "x" puts :simple("x") in the description before :memory("x")
// goes out through debug_print.
memory_exception::memory_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app, text) {
  write_text(":memory", text);
}

invalid_argument_exception::invalid_argument_exception(quelm::application* app)
    : object(app), simple_exception(app) {
  write(":invalid_argument_exception");
}

// Only the simple part keeps the text; write_text reports it and stores nothing.
invalid_argument_exception::invalid_argument_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app, text) {
  write_text(":invalid_argument_exception", text);
}

invalid_index_exception::invalid_index_exception(quelm::application* app)
    : object(app), simple_exception(app), invalid_argument_exception(app) {
  write(":invalid_index_exception");
}

// The levels report from base to derived: :simple("x"), :invalid_argument_exception("x"),
// :invalid_index_exception("x"). The shared object and simple parts are named here because the
// most derived class builds virtual bases, and the initializers an intermediate class gives for
// them are then skipped.
invalid_index_exception::invalid_index_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app, text), invalid_argument_exception(app, text) {
  write_text(":invalid_index_exception", text);
}

// Unlike the neighbouring classes, this one adds its piece to the description and not through
// debug_print, so the exception itself carries :simple("x"):io_exception("x").
io_exception::io_exception(quelm::application* app, const char* text) : object(app), simple_exception(app, text) {
  if (text != nullptr) {
    append_description(":io_exception(\"");
    append_description(text);
    append_description("\")");
  } else {
    append_description(":io_exception(NULL)");
  }
}

// file::exception builds on this form, so its own tag follows :simple:io_exception in the
// description.
io_exception::io_exception(quelm::application* app) : object(app), simple_exception(app) {
  append_description(":io_exception");
}

invalid_character::invalid_character(quelm::application* app, const char* text)
    : object(app), simple_exception(app, text) {
  write_text(":invalid_character", text);
}

// Writes no exception piece of its own. The message goes to the simple part, which is where
// get_error_message finds it.
parsing_exception::parsing_exception(quelm::application* app, const string& message)
    : object(app), simple_exception(app, message.c_str()) {
  // The parsers' own channel, not the exception pieces' one.
  debug_output("parsing_exception");
}

json_parsing_exception::json_parsing_exception(quelm::application* app, const string& message)
    : object(app), simple_exception(app, message.c_str()), parsing_exception(app, message) {
  // The parsing part has already sent the same word, so building one of these sends it twice.
  debug_output("parsing_exception");
}

operation_canceled_exception::operation_canceled_exception(quelm::application* app)
    : object(app), simple_exception(app) {
  write(":operation_canceled");
}

operation_canceled_exception::operation_canceled_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app, text) {
  write_text(":operation_canceled", text);
}

// Takes no app, so object and the simple part get null. A derived class that builds those shared
// parts itself supplies its own app instead, as invalid_handle_exception does.
os_exception::os_exception() : object(nullptr), simple_exception(nullptr) { write(":os_exception"); }

os_exception::os_exception(const char* text) : object(nullptr), simple_exception(nullptr) {
  write_text(":os_exception", text);
  // The simple part is built without the text; keep it as the message all the same, so the
  // handler can tell which handle failed.
  append_message(text);
}

invalid_handle_exception::invalid_handle_exception(quelm::application* app)
    : object(app), simple_exception(app), os_exception() {
  write(":invalid_handle_exception");
}

// The simple part is built without the text because os_exception(text) appends it as the message;
// giving it to both would append it twice. For "h3" the pieces are :simple, :os_exception("h3")
// and :invalid_handle_exception("h3").
invalid_handle_exception::invalid_handle_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app), os_exception(text) {
  write_text(":invalid_handle_exception", text);
}

user_exception::user_exception(quelm::application* app) : object(app), simple_exception(app) { write(":user"); }

resource_exception::resource_exception(quelm::application* app) : object(app), simple_exception(app) {
  write(":resource_exception");
}

// The simple part never sees the text, which lives only in m_own_message; that is why this class
// has its own get_error_message. A null text becomes an empty message, while the piece still says
// :misc(NULL).
misc_exception::misc_exception(quelm::application* app, const char* text)
    : object(app), simple_exception(app), m_own_message(text_or_empty(text)) {
  write_text(":misc", text);
}

// Answers from the member, since the simple form would read a message that this constructor does
// not set.
bool misc_exception::get_error_message(string& text, uint32*) const {
  text = m_own_message;
  return true;
}

// The exception part starts afresh, while the object, call stack, base and simple parts are built
// from the source, so no new stack is asked for here.
misc_exception::misc_exception(const misc_exception& source)
    : object(source),
      ::exception::exception(),
      call_stack(source),
      ::exception::base(source),
      simple_exception(source),
      m_own_message(source.m_own_message) {
  write(":misc(copy)");
}

// A null file leaves m_file empty but the line is still kept. The two pieces also differ in
// punctuation: :assert("a.cpp":12) against :assert(NULL, 12).
assert_exception::assert_exception(quelm::application* app, const char* file, int line)
    : object(app), simple_exception(app), m_file(text_or_empty(file)), m_line(line) {
  if (file != nullptr) {
    debug_print(":assert(\"%s\":%d)", file, line);
  } else {
    debug_print(":assert(NULL, %d)", line);
  }
}

// File and line travel with the copy, so a handler that catches by value still knows which
// assertion failed.
assert_exception::assert_exception(const assert_exception& source)
    : object(source),
      ::exception::exception(),
      call_stack(source),
      ::exception::base(source),
      simple_exception(source),
      m_file(source.m_file),
      m_line(source.m_line) {
  write(":assert(copy)");
}

// The nullptr selects the simple part's text constructor, so the description gets :simple(NULL)
// and not plain :simple.
exit_exception::exit_exception(quelm::application* app) : object(app), simple_exception(app, nullptr) {
  write(":exit(NULL)");
}

exit_exception::exit_exception(const exit_exception& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), simple_exception(source) {
  write(":exit(copy)");
}

// ---- error_exception family ----

error_exception::error_exception(quelm::application* app, const char* text)
    : object(app), m_own_message(text_or_empty(text)) {
  write_text(":error", text);
}

// The derived constructors below hand their text to error_exception, which stores it in this
// member; a null text was already turned into an empty one there.
bool error_exception::get_error_message(string& text, uint32*) const {
  text = m_own_message;
  return true;
}

// The error part writes :error(NULL) first and leaves the message empty.
index_out_of_bounds::index_out_of_bounds(quelm::application* app) : object(app), error_exception(app, nullptr) {
  write(":index_out_of_bounds(NULL)");
}

// Index 7 with the text "bad" gives :error("bad") and :index_out_of_bounds("bad"); the 7 shows up
// in neither, so a caller who wants it seen must put it in the text.
index_out_of_bounds::index_out_of_bounds(quelm::application* app, int64 index, const char* text)
    : object(app), error_exception(app, text) {
  (void)index;  // callers pass it for their own diagnostics; the exception keeps no index
  write_text(":index_out_of_bounds", text);
}

overflow_error::overflow_error(quelm::application* app, const char* text) : object(app), error_exception(app, text) {
  write_text(":overflow_error", text);
}

range_error::range_error(quelm::application* app, const char* text) : object(app), error_exception(app, text) {
  write_text(":range_error", text);
}

runtime_error::runtime_error(quelm::application* app, const char* text) : object(app), error_exception(app, text) {
  write_text(":runtime_error", text);
}

// The str= mark tells this overload from the one taking a character pointer: "x" gives
// :runtime_error("x") there and :runtime_error(str="x") here.
runtime_error::runtime_error(quelm::application* app, const string& message)
    : object(app), error_exception(app, message.c_str()) {
  // The word empty appears in the piece only; the stored message stays empty.
  if (message.is_empty()) {
    write(":runtime_error(\"empty\")");
  } else {
    debug_print(":runtime_error(str=\"%s\")", message.c_str());
  }
}

// ---- the other classes ----

hresult_exception::hresult_exception(quelm::application* app, HRESULT result) : object(app), m_result(result) {
  // Printed as a signed decimal, so failure results come out negative: 0x80070005 is shown as
  // :hresult(-2147024891).
  debug_print(":hresult(%d)", result);
}

namespace {

// HRESULT_FROM_WIN32: codes above 0 become failure results of the Windows facility.
HRESULT result_from_win32(uint32 code) {
  // Zero stays 0, the success result, and a value with the top bit set already has the form of a
  // failure result, so both pass through unchanged.
  if (static_cast<int32>(code) <= 0) return static_cast<HRESULT>(code);
  // The code field holds only 16 bits: error 5 gives 0x80070005, while 0x12345 would lose its
  // upper part and give 0x80072345.
  return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

}  // namespace

// The error is read while the exception is being built, so create it directly after the failing
// call; another system call in between may replace the thread's last error.
last_error_exception::last_error_exception(quelm::application* app)
    : object(app), hresult_exception(app, result_from_win32(GetLastError())) {
  // The hresult part read the error first; nothing between them can change it.
  m_last_error = GetLastError();
  // Shows the raw code next to its converted form: error 5 gives :hresult(-2147024891) and then
  // :last_error_exception(5).
  debug_print(":last_error_exception(%d)", static_cast<int>(m_last_error));
}

// There is no app parameter, so object gets null unless a derived class builds that part with an
// app of its own, as installing_exception does.
temporary_exception::temporary_exception(const char* text) : object(nullptr), m_own_message(text_or_empty(text)) {
  write_text(":temporary", text);
}

// The message is copied, but the piece carries neither the text nor a copy mark.
temporary_exception::temporary_exception(const temporary_exception& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), m_own_message(source.m_own_message) {
  write(":temporary");
}

// The app reaches only object, since the temporary part takes none. That part gets a null text, so
// it writes :temporary(NULL) and the message is empty.
installing_exception::installing_exception(quelm::application* app) : object(app), temporary_exception(nullptr) {
  write(":installing(NULL)");
}

// Built like a new exception: a fresh stack and the temporary step with the source's message.
installing_exception::installing_exception(const installing_exception& source)
    : object(source),
      ::exception::exception(),
      call_stack(),
      ::exception::base(),
      temporary_exception(source.m_own_message.c_str()) {
  // Follows a :temporary piece that includes the message, because the base part was built by its
  // text constructor and not by its copy constructor.
  write(":installing(copy)");
}

// The classes below that build on this one report :not_implemented(...) ahead of their own piece.
not_implemented::not_implemented(quelm::application* app, const char* text)
    : object(app), m_own_message(text_or_empty(text)) {
  write_text(":not_implemented", text);
}

not_implemented::not_implemented(const not_implemented& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), m_own_message(source.m_own_message) {
  write(":not_implemented(copy)");
}

interface_only_exception::interface_only_exception(quelm::application* app, const char* text)
    : object(app), not_implemented(app, text) {
  write_text(":interface_only_exception", text);
}

// The step_only tag selects a form without an app, for use as one step in building
// not_supported_exception. That class initializes object and not_implemented itself with the real
// app, so the nulls given here do not apply to it.
interface_only_exception::interface_only_exception(step_only, const char* text)
    : object(nullptr), not_implemented(nullptr, text) {
  write_text(":interface_only_exception", text);
}

// Adds no piece of its own; copying the not_implemented part still writes :not_implemented(copy).
interface_only_exception::interface_only_exception(const interface_only_exception& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), not_implemented(source) {}

// The pieces come out as :not_implemented(NULL), :interface_only_exception(NULL) and
// :not_supported_exception(NULL). Passing the app to not_implemented here matters, because the
// interface-only step has none to give.
not_supported_exception::not_supported_exception(quelm::application* app)
    : object(app), not_implemented(app, nullptr), interface_only_exception(step_only{}, nullptr) {
  write(":not_supported_exception(NULL)");
}

// The piece is shorter than the constructor's and has no copy mark. The interface-only copy is
// silent, so :not_implemented(copy) is what comes before it.
not_supported_exception::not_supported_exception(const not_supported_exception& source)
    : object(source),
      ::exception::exception(),
      call_stack(source),
      ::exception::base(source),
      not_implemented(source),
      interface_only_exception(source) {
  write(":not_supported");
}

void_implementation_exception::void_implementation_exception(quelm::application* app)
    : object(app), not_implemented(app, nullptr) {
  write(":void_implementation(NULL)");
}

void_implementation_exception::void_implementation_exception(const void_implementation_exception& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), not_implemented(source) {
  write(":void_implementation(copy)");
}

todo::todo(quelm::application* app) : object(app), not_implemented(app, nullptr) { write(":todo"); }

todo::todo(const todo& source)
    : object(source), ::exception::exception(), call_stack(source), ::exception::base(source), not_implemented(source) {
  write(":todo(copy)");
}

// Null arguments become empty members, and the piece below is joined from the members, so no null
// pointer reaches the string additions.
not_installed::not_installed(quelm::application* app, const char* version, const char* build, const char* type,
                             const char* idn, const char* locale, const char* schema)
    : object(app),
      m_version(text_or_empty(version)),
      m_build(text_or_empty(build)),
      m_type(text_or_empty(type)),
      m_idn(text_or_empty(idn)),
      m_locale(text_or_empty(locale)),
      m_schema(text_or_empty(schema)) {
  string joined;
  // The references spare copies of the texts and are valid because the members are initialized
  // before the body runs. The order of this list is the order in the output.
  const struct {
    const char* key;
    const string& value;
  } parts[] = {{"version=", m_version}, {"build=", m_build},   {"type=", m_type},
               {"idn=", m_idn},         {"locale=", m_locale}, {"schema=", m_schema}};
  for (const auto& part : parts) {
    joined += part.key;
    joined += part.value;
    // The semicolon follows empty values and the last part too: a version of 1.0 with the rest
    // null gives version=1.0;build=;type=;idn=;locale=;schema=;
    joined += ";";
  }
  debug_print(":not_installed(\"%s\")", joined.c_str());
}

not_installed::not_installed(const not_installed& source)
    : object(source),
      ::exception::exception(),
      call_stack(source),
      ::exception::base(source),
      m_version(source.m_version),
      m_build(source.m_build),
      m_type(source.m_type),
      m_idn(source.m_idn),
      m_locale(source.m_locale),
      m_schema(source.m_schema) {
  write(":not_installed(copy)");
}

// Appends no message, unlike the login form below.
cancel_exception::cancel_exception(quelm::application* app) : object(app) { write(":cancel"); }

// The tag's value is not read; it only selects this overload, whose fixed text goes into both the
// piece and the message.
cancel_exception::cancel_exception(quelm::application* app, login_canceled_t) : object(app) {
  static constexpr const char* text = "User canceled login.";
  debug_print(":cancel(\"%s\")", text);
  append_message(text);
}

// Works like the simple family's version: a null message gives the empty text, and the result is
// true either way.
bool cancel_exception::get_error_message(string& text, uint32*) const {
  return copy_message_text(get_message_text(), text);
}

// The call stack part gets no app. The piece can read the member because initializers run before
// the body.
tarnsimple_exception::tarnsimple_exception(const string& message) : call_stack(nullptr, 3), m_own_message(message) {
  debug_print(":tarnsimple(\"%s\")", m_own_message.c_str());
}

// The message "x" gives tarnsimple_exception(x); an empty one leaves the parentheses empty.
string tarnsimple_exception::to_text() const {
  string text("tarnsimple_exception(");
  text += m_own_message;
  text += ")";
  return text;
}
