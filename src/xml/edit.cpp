// Recording of XML changes into the edit, and their replay by the document.
#include "xml/edit.h"

#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "xml/document.h"

namespace xml {

edit::edit(quelm::application* app) : object(app) {}

document* edit::get_document() const { return get_edited(); }

void edit::set_document(document* d) { set_data(d); }

edit_item& edit::add_item(node* n, int32 kind) {
  if (n == nullptr || n->get_document() == nullptr || n->get_document() != get_document())
    throw simple_exception(get_app(), "unmatched xml document");
  // Through the factory when the department registered the item there.
  smart_pointer<edit_item> item;
  if (object* made = factory_alloc(get_app(), get_type_record<edit_item>())) {
    item = dynamic_cast<edit_item*>(made);
    if (!item) {
      made->add_ref();
      made->release();
    }
  }
  if (!item) item = adopt_new(new edit_item(get_app()));
  item->m_kind = kind;
  item->m_path = n->index_path();
  add(item);
  return *item;
}

void edit::record_attribute(node* n, const property& p, int32 kind) {
  edit_item& item = add_item(n, kind);
  item.m_name = p.m_element1.to_string();
  item.m_value = p.get_string();
}

void edit::record_value(node* n) { add_item(n, edit_item::kind_value).m_value = n->value(); }

void edit::record_name(node* n) { add_item(n, edit_item::kind_name).m_name = n->name(); }

void document::apply_edit(base_edit* e) {
  auto* x = dynamic_cast<edit*>(e);
  if (x == nullptr || x->get_document() != this) throw simple_exception(get_app(), "edit exception");
  // Replayed changes are recorded again when this document records into the same edit: those
  // new items are not part of this replay.
  const int end = x->get_size();
  for (int i = x->m_last_applied + 1; i < end; ++i) {
    const smart_pointer<edit_item> item(x->element_at(i));
    node* target = item ? node_at_index_path(item->m_path) : nullptr;
    if (target == nullptr) return;
    try {
      if (!item->apply(*target)) return;
    } catch (...) {
      return;
    }
    x->m_last_applied = i;
  }
}

}  // namespace xml
