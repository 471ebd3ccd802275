// The XML and HTML departments an application reaches: those of its system, not the process's.
#include <gtest/gtest.h>

#include <string>

#include "object_model/factory.h"
#include "quelm/application.h"
#include "xml/department.h"
#include "xml/edit.h"
#include "xml/edit_item.h"
#include "xml/html/html.h"
#include "xml/html/lite_html_reader.h"
#include "tests/xml/xml_test.h"

namespace {

// The texts of every tag start and run of character data.
struct collector : IHTMLReaderEvents {
  std::string seen;
  void on_tag_start(const lite_html_tag& tag, uint64, bool& abort) override {
    abort = false;
    seen += "<" + text_of(tag.name());
    for (int i = 0; tag.attributes() != nullptr && i < tag.attributes()->count(); ++i) {
      const HTMLElemAttr a = tag.attributes()->attribute_at(i);
      seen += " " + text_of(a.m_name) + "=" + text_of(a.m_value) + (a.is_named_colour() ? "(colour)" : "");
    }
    seen += ">";
  }
  void on_text(const string& text, uint64, bool& abort) override {
    abort = false;
    seen += text_of(text);
  }
};

TEST(departments, documents_of_a_system_read_and_write_with_its_defaults) {
  quelm::system sys;
  ASSERT_NE(sys.xml(), nullptr);
  EXPECT_EQ(&xml::get_department(&sys), sys.xml());
  EXPECT_NE(&xml::get_department(), sys.xml());
  // The system's defaults are changed; documents of no system keep the process's.
  sys.xml()->get_parse_options()->trim_value = true;
  sys.xml()->get_output_options()->new_line = false;
  smart_pointer<xml::document> ours(adopt_new(new xml::document(&sys, nullptr)));
  smart_pointer<xml::document> theirs(adopt_new(new xml::document(nullptr, nullptr)));
  const char* text = "<r><a>  x  </a></r>";
  ASSERT_TRUE(ours->load(text));
  ASSERT_TRUE(theirs->load(text));
  EXPECT_EQ(text_of(ours->get_root()->find_child("a")->value()), "x");
  EXPECT_EQ(text_of(theirs->get_root()->find_child("a")->value()), "  x  ");
  EXPECT_EQ(text_of(ours->get_root()->get_xml()).find('\n'), std::string::npos);
  EXPECT_NE(text_of(theirs->get_root()->get_xml()).find('\n'), std::string::npos);
}

TEST(departments, edit_items_are_registered_in_the_systems_factory) {
  quelm::system sys;
  EXPECT_NE(sys.factory().find_item(type_key(typeid(xml::edit_item))), nullptr);
  // Made through it: the item knows the factory item that holds its pool.
  smart_pointer<xml::document> d(adopt_new(new xml::document(&sys, nullptr)));
  ASSERT_TRUE(d->load("<r><a/></r>"));
  smart_pointer<xml::edit> e(adopt_new(new xml::edit(&sys)));
  e->set_document(d.get());
  d->m_current_edit = e.get();
  d->get_root()->find_child("a")->set_name("b");
  d->m_current_edit = nullptr;
  ASSERT_EQ(e->get_count(), 1);
  EXPECT_EQ(e->element_at(0)->get_app(), static_cast<quelm::application*>(&sys));
  EXPECT_EQ(e->element_at(0)->get_holder(), sys.factory().find_item(type_key(typeid(xml::edit_item))));
}

TEST(departments, the_tag_reader_resolves_through_its_systems_html_department) {
  quelm::system sys;
  EXPECT_TRUE(sys.m_phtml_department.is_null());
  collector c;
  lite_html_reader reader(&sys);
  reader.set_event_handler(&c);
  reader.read("<font color=Teal title='a &amp; b'>&lt;x&gt;");
  EXPECT_EQ(c.seen, "<font color=Teal(colour) title=a & b><x>");
  // The reader made the system's department on first use, with its tables filled.
  ASSERT_TRUE(sys.m_phtml_department.is_set());
  html::html& made = html::get_html(&sys);
  EXPECT_EQ(static_cast<::object*>(&made), sys.m_phtml_department.get());
  EXPECT_NE(&made, &html::get_html());
  uint32 teal = 0;
  EXPECT_TRUE(made.find_colour("teal", teal));
  EXPECT_EQ(teal, 0x00808000u);
  EXPECT_EQ(&html::get_html(&sys), &made);
}

}  // namespace
