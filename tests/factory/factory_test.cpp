// The object factory: creation by type, marks, pools, copies, replacement, disposal, the
// item cache and the smart pointer's road through it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "factory_fixture.h"

using namespace factory_fixture;

TEST(factory, nothing_registered_gives_null_and_a_later_registration_fills_the_entry) {
  base_factory factory(nullptr);
  const id key = key_of(typeid(square));
  EXPECT_EQ(factory.create(nullptr, get_type_record<square>()), nullptr);
  EXPECT_EQ(factory.create(nullptr, nullptr), nullptr);
  // The failed create left an entry for the key with no item in it, so find_assoc succeeds while
  // find_item gives null.
  EXPECT_NE(factory.m_item_registry.find_assoc(key), nullptr);
  EXPECT_EQ(factory.find_item(key), nullptr);

  factory.set_creatable<square>();
  // A created object starts with a reference count of 0. The smart pointer takes the first
  // reference, and dropping the last one sends the object back to its pool.
  smart_pointer<square> made(dynamic_cast<square*>(factory.create(nullptr, get_type_record<square>())));
  ASSERT_TRUE(made.is_set());
  EXPECT_EQ(made->sides(), 4);
}

TEST(factory, interface_keys_replacement_and_allocator_hints) {
  base_factory factory(nullptr);
  type* shape_type = get_type_record<shape>();
  // The key is the abstract shape while the class built is triangle, so a caller can ask for the
  // interface without knowing the class. The number of sides tells which class answered.
  factory.set_creatable<triangle>(shape_type, 1024);
  smart_pointer<shape> first(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_TRUE(first.is_set());
  EXPECT_EQ(first->sides(), 3);

  // The later registration replaces the item; the class's allocator keeps its first hint.
  factory.set_creatable<square>(shape_type, 32);
  factory.set_creatable<triangle>(32);
  factory_allocator* triangles = factory.find_allocator(key_of(typeid(triangle)));
  ASSERT_NE(triangles, nullptr);
  EXPECT_EQ(triangles->count_hint(), 1024);
  EXPECT_EQ(triangles->element_size(), sizeof(triangle));
  EXPECT_STREQ(triangles->type_name().c_str(), readable_type_name(typeid(triangle)));
  EXPECT_EQ(triangles->live_count(), 1);

  smart_pointer<shape> second(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_TRUE(second.is_set());
  EXPECT_EQ(second->sides(), 4);
  // One allocator per class, whichever key made the object.
  smart_pointer<shape> third(dynamic_cast<shape*>(factory.create(nullptr, get_type_record<triangle>())));
  // The two are `first`, made under the shape key, and `third`, made under triangle's own key.
  // `second` is a square and belongs to another allocator.
  EXPECT_EQ(triangles->live_count(), 2);

  // The registry holds each item with one reference; each live object it made adds one.
  EXPECT_EQ(factory.find_item(key_of(typeid(shape)))->get_ref_count(), 2);
  // The count of 2 was the registry plus `second`. `first` came from the triangle item that was
  // replaced, so it adds nothing to this one.
  second.release();
  EXPECT_EQ(factory.find_item(key_of(typeid(shape)))->get_ref_count(), 1);
}

TEST(factory, objects_outliving_their_item_or_factory_still_return_to_their_pool) {
  const int alive = g_alive;
  smart_pointer<shape> survivor;
  // Holds its own reference to the allocator, so the live count can still be read after the
  // factory is gone.
  smart_pointer<factory_allocator> triangles;
  {
    base_factory factory(nullptr);
    type* shape_type = get_type_record<shape>();
    factory.set_creatable<triangle>(shape_type);
    survivor = dynamic_cast<shape*>(factory.create(nullptr, shape_type));
    triangles = factory.find_allocator(key_of(typeid(triangle)));
    // Replacing the item that made a live object, then the factory going first.
    factory.set_creatable<square>(shape_type);
  }
  ASSERT_TRUE(survivor.is_set());
  EXPECT_EQ(triangles->live_count(), 1);
  // By now both the item's registry entry and the factory are gone, so the release has to find its
  // way back through what the object itself keeps alive.
  survivor.release();
  EXPECT_EQ(triangles->live_count(), 0);
  EXPECT_EQ(g_alive, alive);
}

TEST(factory, clones_by_own_class_or_by_key) {
  base_factory factory(nullptr);
  factory.set_cloneable<triangle>();
  factory.set_creatable<square>();
  // Gives the shape key its own cloneable item, which the lookup by interface key at the end of
  // the test relies on.
  factory.set_cloneable<triangle>(get_type_record<shape>());

  smart_pointer<triangle> original(dynamic_cast<triangle*>(factory.create(nullptr, get_type_record<triangle>())));
  original->label = 7;
  smart_pointer<triangle> copy(dynamic_cast<triangle*>(factory.clone(original.get())));
  ASSERT_TRUE(copy.is_set());
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(copy->label, 7);
  EXPECT_EQ(copy->get_ref_count(), 1);
  EXPECT_EQ(original->get_ref_count(), 1);  // the source reference the clone took is back
  EXPECT_EQ(live<triangle>(factory), 2);

  smart_pointer<square> sq(dynamic_cast<square*>(factory.create(nullptr, get_type_record<square>())));
  // A creatable-only item cannot copy; the factory lock is released as the exception passes.
  EXPECT_THROW(factory.clone(sq.get()), not_implemented);
  // The count is back at 1, so the reference that clone takes on its source is given back on the
  // throwing path too.
  EXPECT_EQ(sq->get_ref_count(), 1);
  // A source of another class, or none, gives null.
  EXPECT_EQ(factory.clone(key_of(typeid(triangle)), sq.get()), nullptr);
  EXPECT_EQ(factory.clone(key_of(typeid(triangle)), nullptr), nullptr);
  EXPECT_EQ(factory.clone(nullptr), nullptr);
  EXPECT_EQ(sq->get_ref_count(), 1);
  // By the interface's key the interface's item is found.
  smart_pointer<object> by_key(factory.clone(key_of(typeid(shape)), original.get()));
  EXPECT_TRUE(by_key.cast<triangle>() != nullptr);
}

TEST(factory, default_creatable_items_make_ownerless_objects_and_refuse_create) {
  base_factory factory(nullptr);
  factory.set_default_cloneable<buffer_like>();
  factory_item_base* item = factory.find_item(key_of(typeid(buffer_like)));
  ASSERT_NE(item, nullptr);
  // The item is registered, yet create gives null: these classes have no constructor taking an
  // application, so objects come from create_default or clone.
  EXPECT_EQ(factory.create(nullptr, get_type_record<buffer_like>()), nullptr);

  smart_pointer<buffer_like> made(dynamic_cast<buffer_like*>(item->create_default()));
  ASSERT_TRUE(made.is_set());
  EXPECT_EQ(made->get_app(), nullptr);
  made->bytes = 12;
  smart_pointer<buffer_like> copy(dynamic_cast<buffer_like*>(factory.clone(made.get())));
  ASSERT_TRUE(copy.is_set());
  EXPECT_EQ(copy->bytes, 12);
}

TEST(factory, a_throwing_constructor_gives_its_element_back) {
  base_factory factory(nullptr);
  factory.set_creatable<refuses>();
  EXPECT_THROW(factory.create(nullptr, get_type_record<refuses>()), std::runtime_error);
  // 0 rather than -1 shows that the allocator was made and that the element taken before the throw
  // was returned to it.
  EXPECT_EQ(live<refuses>(factory), 0);
}

TEST(factory, discard_uses_the_own_class_pool_and_spares_unknown_objects) {
  base_factory factory(nullptr);
  factory.set_creatable<triangle>();
  const int alive = g_alive;
  object* made = factory.create(nullptr, get_type_record<triangle>());
  // Nothing ever took a reference to this object, so discard ends its life directly and `made`
  // must not be used afterwards.
  factory.discard(made);
  EXPECT_EQ(g_alive, alive);
  EXPECT_EQ(live<triangle>(factory), 0);

  // Not from any factory and not shared: left alone.
  triangle local(nullptr);
  factory.discard(&local);
  // The one extra object is `local` itself, which its scope destroys. Had discard destroyed it,
  // the count would be back at `alive`.
  EXPECT_EQ(g_alive, alive + 1);
}

TEST(factory, discard_without_the_class_allocator_still_frees_a_factory_element) {
  base_factory maker(nullptr);
  base_factory other(nullptr);
  maker.set_creatable<square>();
  const int alive = g_alive;
  object* made = maker.create(nullptr, get_type_record<square>());
  EXPECT_EQ(g_alive, alive + 1);
  other.discard(made);  // no allocator for square here
  // The count shows that square's destructor ran, although the factory asked to discard the object
  // never made one.
  EXPECT_EQ(g_alive, alive);
}

TEST(factory, item_cache_serves_creation_and_never_outlives_a_replacement) {
  base_factory factory(nullptr);
  type* shape_type = get_type_record<shape>();
  factory.set_creatable<triangle>(shape_type);
  factory.set_item_cache(true);
  // The first create goes through the registry and leaves the item it found on shape's type
  // record.
  smart_pointer<shape> first(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_NE(shape_type->get_cached_item(), nullptr);

  // The cached item answers without the registry (held here so it outlives the entry).
  smart_pointer<factory_item_base> keep(factory.find_item(key_of(typeid(shape))));
  // Empties the registry entry behind the factory's back, so the create that follows can only
  // succeed through the cached item.
  factory.m_item_registry[key_of(typeid(shape))].release();
  smart_pointer<shape> cached(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_TRUE(cached.is_set());
  EXPECT_EQ(cached->sides(), 3);
  cached.release();
  first.release();
  keep.release();

  factory.set_creatable<triangle>(shape_type);
  // Fills the cache again from the new registration. Without a cached item at this point, the null
  // check after the replacement would prove nothing.
  smart_pointer<shape> refill(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_NE(shape_type->get_cached_item(), nullptr);
  refill.release();
  // A registration that replaces a cached item clears the cache.
  factory.set_creatable<square>(shape_type);
  EXPECT_EQ(shape_type->get_cached_item(), nullptr);
  smart_pointer<shape> second(dynamic_cast<shape*>(factory.create(nullptr, shape_type)));
  ASSERT_TRUE(second.is_set());
  EXPECT_EQ(second->sides(), 4);
  second.release();
  factory.set_item_cache(false);
}

TEST(factory, copy_value_without_a_creatable_type_reports_it_instead_of_crashing) {
  smart_pointer<default_only> source(adopt_new(new default_only));
  smart_pointer<default_only> target;
  // default_only has no constructor taking an application and is not registered, so no target can
  // be created. The exception must leave the handle empty.
  EXPECT_THROW(target.copy_value(source), not_implemented);
  EXPECT_TRUE(target.is_null());
}

TEST(factory, over_aligned_classes_get_aligned_elements) {
  struct alignas(16) wide : virtual object {
    explicit wide(quelm::application* app) : object(app) {}
    long double value = 0;
  };
  base_factory factory(nullptr);
  factory.set_creatable<wide>();
  std::vector<smart_pointer<wide>> made;
  // All eight stay alive in the vector, so each has a different element. One alone could be
  // aligned by chance: with a stride of 24, the first might sit at offset 0 but the second would
  // be at 24, which leaves 8 modulo 16.
  for (int i = 0; i < 8; ++i) {
    made.emplace_back(dynamic_cast<wide*>(factory.create(nullptr, get_type_record<wide>())));
    ASSERT_TRUE(made.back().is_set());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.back().get()) % 16, 0u);
  }
}
