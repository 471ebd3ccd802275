// The login page reader.
#include "account/login_page.h"

#include "containers/smart_pointer.h"
#include "xml/document.h"
#include "xml/node.h"

namespace vantorp {

namespace {

// A null node gives an empty text, so callers can pass a node without testing it first.
string attribute_text(xml::node* n, const char* name) {
  string out;
  if (n != nullptr) n->get_attribute(name, out);
  return out;
}

}  // namespace

// The members are cleared first, so an object can be read into again without keeping values of an
// earlier page; a throw in mid-read clears them a second time.
bool login_page::read(quelm::application* app, const string& text) {
  *this = login_page();
  if (text.is_empty()) return false;
  try {
    smart_pointer<xml::document> document(adopt_new(new xml::document(app)));
    if (!document->load(text)) return false;
    xml::node* root = document->get_root();
    if (root == nullptr) return false;
    string name;
    root->get_name(name);
    if (name != "login") return false;
    sessid = attribute_text(root, "sessid");
    server = attribute_text(root, "vantorp_server");
    rsa_modulus = attribute_text(root, "rsa_modulus");
    brothers = attribute_text(root, "some_brothers_and_sisters");
    // A page without a form can still succeed: has_form stays false, the three field names stay
    // empty and the result rests on sessid alone.
    if (xml::node* form = root->find_child("form")) {
      has_form = true;
      email_field = attribute_text(form, "email");
      password_field = attribute_text(form, "senha");
      submit_field = attribute_text(form, "abrir");
    }
  } catch (...) {
    // A text the reader gives up on (an unreadable DOCTYPE, say) is no page.
    *this = login_page();
    return false;
  }
  return sessid.has_char();
}

string_array<> login_page::brother_hosts() const {
  string_array<> hosts;
  // With "a;;b" in brothers the list is a, b.
  if (brothers.has_char()) hosts.add_tokens(brothers.c_str(), ";", false);
  return hosts;
}

}  // namespace vantorp
