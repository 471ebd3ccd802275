// windows::comptr: release counts, detach, creation through CoCreateInstance.
#include "containers/comptr.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Tests windows::comptr against a small COM object that counts its own references and live
// instances. Creation goes from create_instance through the comptr_class traits to
// CoCreateInstance and the factory registered by the fixture, which hands back one reference.
// Tests then release, detach or fail that creation, and the fixture ends by requiring that no
// object is left alive. The last test covers apartment initialisation alone and needs no fixture.
struct ITestThing : IUnknown {
  static constexpr IID iid = {0x1c0ffee1, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
};
constexpr CLSID CLSID_TestThing = {0x1c0ffee2, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr CLSID CLSID_Unregistered = {0x1c0ffee3, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 9}};

int g_live = 0;

struct test_thing final : ITestThing {
  // The creator holds the first reference, so it must call Release once.
  ULONG refs = 1;
  bool throw_on_release = false;
  test_thing() { ++g_live; }
  ~test_thing() { --g_live; }
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == ITestThing::iid || riid == IUnknown::iid) {
      AddRef();
      *out = static_cast<ITestThing*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // Throws before the count drops, so the reference is still held afterwards and can be released
    // later.
    if (throw_on_release) throw std::runtime_error("release");
    // The count is copied because the member no longer exists after delete.
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
};

HRESULT make_test_thing(REFIID riid, void** out) {
  auto* thing = new test_thing;
  const HRESULT hr = thing->QueryInterface(riid, out);
  // Drops the creator's reference. On success the count goes 1, 2, 1 and the caller owns what
  // remains; if the query fails it goes 1, 0 and the object is destroyed.
  thing->Release();
  return hr;
}

// A type of its own, because the traits are specialised per interface and this one needs a class
// id that is not registered.
struct unregistered_thing : ITestThing {};

}  // namespace

template <>
struct windows::comptr_class<ITestThing> {
  static constexpr CLSID clsid = CLSID_TestThing;
  static constexpr DWORD context = CLSCTX_ALL;
};

template <>
struct windows::comptr_class<unregistered_thing> {
  static constexpr CLSID clsid = CLSID_Unregistered;
  static constexpr DWORD context = CLSCTX_INPROC_SERVER;
};

class ComPtr : public ::testing::Test {
protected:
  void SetUp() override { platform::com_register_class(CLSID_TestThing, make_test_thing); }
  void TearDown() override {
    // Runs even when a test has already unregistered the class itself.
    platform::com_unregister_class(CLSID_TestThing);
    EXPECT_EQ(g_live, 0);
  }
};

TEST_F(ComPtr, EmptyHolderReleasesNothing) {
  windows::comptr<ITestThing> p;
  EXPECT_TRUE(p.is_null());
  EXPECT_EQ(p.release(), 0u);
  EXPECT_EQ(p.detach(), nullptr);
}

TEST_F(ComPtr, CreateAndReleaseReportsTheCount) {
  windows::comptr<ITestThing> p;
  ASSERT_EQ(p.create_instance(), S_OK);
  ASSERT_TRUE(p.is_set());
  ITestThing* raw = p.get();
  // This extra reference keeps raw usable after the holder lets go.
  raw->AddRef();
  EXPECT_EQ(p.release(), 1u);  // one reference left: ours, taken above
  EXPECT_TRUE(p.is_null());
  EXPECT_EQ(raw->Release(), 0u);
}

TEST_F(ComPtr, DetachHandsOverTheReference) {
  windows::comptr<ITestThing> p;
  ASSERT_EQ(p.create_instance(), S_OK);
  ITestThing* raw = p.detach();
  EXPECT_TRUE(p.is_null());
  // Detaching neither adds nor drops a reference, so the caller must release the one it receives.
  EXPECT_EQ(static_cast<test_thing*>(raw)->refs, 1u);
  raw->Release();
}

TEST_F(ComPtr, FailedCreationReleasesTheOldInterfaceAndStaysEmpty) {
  windows::comptr<ITestThing> p;
  ASSERT_EQ(p.create_instance(), S_OK);
  // Only new creations are affected; the existing object lives until the holder drops it. A live
  // count of 0 afterwards shows that the old interface goes even when creation fails.
  platform::com_unregister_class(CLSID_TestThing);
  EXPECT_EQ(p.create_instance(), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(p.is_null());
  EXPECT_EQ(g_live, 0);

  windows::comptr<unregistered_thing> q;
  EXPECT_EQ(q.create_instance(), REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(q.is_null());
}

TEST_F(ComPtr, ExceptionFromReleaseIsSwallowed) {
  windows::comptr<ITestThing> p;
  ASSERT_EQ(p.create_instance(), S_OK);
  auto* thing = static_cast<test_thing*>(p.get());
  thing->throw_on_release = true;
  // The holder becomes empty and reports 0 although the object still has its reference. The test
  // drops that one itself after switching the exception off.
  EXPECT_EQ(p.release(), 0u);
  EXPECT_TRUE(p.is_null());
  thing->throw_on_release = false;
  thing->Release();
}

TEST(ComApartment, CountsPerThreadAndRejectsAModelChange) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // S_OK and S_FALSE both count as initialisations, while the rejected call does not, so two calls
  // balance the thread. Only then can it choose the other model.
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}
