// The quelm library's version text, the one symbol every build of the library carries.
namespace quelm {
const char* library_name() { return "quelm"; }
}  // namespace quelm
