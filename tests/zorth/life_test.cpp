// The second layer's start-up steps: each runs once, and the exits run once.
#include <gtest/gtest.h>

#include "zorth/dorv.h"
#include "zorth/simple_app.h"
#include "zorth/session.h"

namespace {

// Drives applications, systems and sessions of the second layer through process start, first step,
// start step, exit and finalisation, and checks what each step leaves behind. The steps are called
// twice in several tests, because a step has to keep its first answer and not repeat its work.
// This small application counts its hook calls and is the base for the others here;
// standalone_system and started_system do the same start and exit for a whole system. What a step
// reads, such as switches, environment, files, signal handlers and wait limits, has to be in place
// before the call.
struct second_layer_app : zorth::application {
  int hooks = 0;
  // The tests read the count straight after process_initialize, before initialize1 is called on
  // the application, so this hook belongs to the process start despite the number in its name.
  bool initialize1_hook() override {
    ++hooks;
    return true;
  }
};

TEST(ZorthLife, EveryStepRunsOnceAndRemembersItsAnswer) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    // Declared before the application, so it is let go after it: the application's m_psystem still
    // names a live system while the application is being destroyed.
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<second_layer_app> app(adopt_new(new second_layer_app()));
    app->m_psystem = system.get();
    app->database_enabled = false;
    EXPECT_TRUE(app->process_initialize());
    EXPECT_TRUE(app->process_initialize());
    EXPECT_EQ(app->hooks, 1);
    // The system's own process_initialize is not called in this test, yet the department has to be
    // on the system once the application's start is through.
    EXPECT_TRUE(system->m_phtml_department.is_set());
    // Has to be set before initialize_application, which builds m_database_id. With nothing in
    // front of it the id is the bare suffix, and the second call must not append it again to give
    // "_suffix_suffix".
    app->database_id_suffix = "_suffix";
    EXPECT_TRUE(app->initialize_application());
    EXPECT_TRUE(app->initialize_application());
    EXPECT_STREQ(app->m_database_id.c_str(), "_suffix");
    EXPECT_TRUE(app->once_initialize.called);
    // The application exits before its system. A repeated exit gives the same 0, and the HTML
    // department stays on the system until the system's own exit lets it go.
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(app->exit_application(), 0);
    EXPECT_EQ(system->exit_application(), 0);
    EXPECT_TRUE(system->m_phtml_department.is_null());
  }
  dorv::term_dorv();
}

// Made without a system, an application and a session start on what they have, and end.
TEST(ZorthLife, AnApplicationOrSessionWithoutASystemStartsOnWhatItHas) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    // m_psystem is left unset here, so each step below has to get by without asking a system.
    smart_pointer<second_layer_app> app(adopt_new(new second_layer_app()));
    app->database_enabled = false;
    EXPECT_TRUE(app->process_initialize());
    EXPECT_EQ(app->hooks, 1);
    EXPECT_TRUE(app->initialize_application());
    EXPECT_EQ(app->exit_application(), 0);
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(nullptr)));
    EXPECT_TRUE(session->process_initialize());
  }
  dorv::term_dorv();
}

}  // namespace

#include "os/windows/os.h"
#include "os/windows/crypto.h"
#include "os/windows/file_system.h"

namespace {

// A standalone second-layer system through its process start-up.
struct standalone_system : ::testing::Test {
  // A failed ASSERT here skips the test body, but GoogleTest still calls TearDown, which is why
  // TearDown checks system before using it.
  void SetUp() override {
    ASSERT_TRUE(dorv::init_dorv());
    made = smart_pointer<::object>(zorth::create_zorth_system());
    system = dynamic_cast<zorth::system*>(made.get());
    ASSERT_NE(system, nullptr);
    system->database_enabled = false;
    ASSERT_TRUE(system->process_initialize());
  }
  // A test may have ended its system already, as the first one below does, so exit_application can
  // be a second call here. The wait limits are set first because the exit is what uses them: no
  // wait for threads, up to 20000 ms for the session.
  void TearDown() override {
    if (system != nullptr) {
      system->exit_thread_wait_ms = 0;
      system->exit_session_wait_ms = 20000;
      system->exit_application();
    }
    // The plain pointer is cleared before its owner lets go, and the object goes before term_dorv
    // ends the library under it.
    system = nullptr;
    made.release();
    dorv::term_dorv();
  }
  // Holds the system alive; the member after it is a plain view of the same object, valid as long
  // as this is set.
  smart_pointer<::object> made;
  zorth::system* system = nullptr;
};

// SetUp has run process_initialize and nothing more, so whatever is found at the top of this test
// was made by that one step.
TEST_F(standalone_system, AStandaloneSystemStartsItsServicesAndSession) {
  // The casts check the concrete class behind the general service pointers; a service of another
  // kind would fail here just as a missing one would.
  EXPECT_NE(dynamic_cast<windows::os*>(system->m_pos.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::zorth::file_system*>(system->m_pfile_system.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::zorth::dir*>(system->m_pdir_system.get()), nullptr);
  EXPECT_NE(dynamic_cast<windows::crypto*>(system->m_pcrypto.get()), nullptr);
  auto* session = dynamic_cast<zorth::session*>(system->m_psession);
  ASSERT_NE(session, nullptr);
  // The process start has already made a session. This step has to accept it and answer true, not
  // put a second one in its place, which the next line compares by address.
  EXPECT_TRUE(system->initialize_session());
  EXPECT_EQ(system->m_psession, session);
  EXPECT_EQ(system->get_session(3), system->get_session(3));
  // Zero limits make this exit return without waiting; TearDown sets its own before it calls the
  // exit again.
  system->exit_thread_wait_ms = 0;
  system->exit_session_wait_ms = 0;
  EXPECT_EQ(system->exit_application(), 0);
  EXPECT_EQ(system->m_psession, nullptr);
}

}  // namespace

#include <string>

#include "text/string_table.h"
#include "xml/html/html.h"
#include "xml/html/lite_html_reader.h"

namespace {

TEST_F(standalone_system, TheSystemsStepsStartTheHtmlDepartmentAndItsStringTablesAndTheFinalisationLetsGo) {
  auto* html = dynamic_cast<::html::html*>(system->m_phtml_department.get());
  ASSERT_NE(html, nullptr);
  // Handed out by the process start with its colour table filled: a tag reader of the system
  // knows the colour names before any later step ran.
  EXPECT_EQ(&::html::get_html(system), html);
  // Collects the attribute values in the order the reader reports them, so one string comparison
  // covers both the order and which names were known as colours.
  struct colours_seen : IHTMLReaderEvents {
    std::string seen;
    void on_tag_start(const lite_html_tag& tag, uint64, bool& abort) override {
      abort = false;
      // attributes() can be null, so it is tested before count() on every pass. The mark depends
      // on the lookup: Teal is in the table and gives "Teal(colour) ", Nonesuch is not and gives
      // "Nonesuch ".
      for (int i = 0; tag.attributes() != nullptr && i < tag.attributes()->count(); ++i) {
        const HTMLElemAttr a = tag.attributes()->attribute_at(i);
        seen += std::string(a.m_value.c_str()) + (a.is_named_colour() ? "(colour) " : " ");
      }
    }
  } events;
  lite_html_reader reader(system);
  reader.set_event_handler(&events);
  reader.read("<font color=Teal><p bgcolor=Nonesuch>");
  EXPECT_EQ(events.seen, "Teal(colour) Nonesuch ");
  uint32 teal = 0;
  // Found in lower case here and as "Teal" in the tag above, so the lookup ignores case. The value
  // has red in the lowest byte: teal is red 0, green 0x80, blue 0x80, which packs to 0x00808000.
  EXPECT_TRUE(html->find_colour("teal", teal));
  EXPECT_EQ(teal, 0x00808000u);
  ASSERT_TRUE(system->initialize_application());
  // The later start steps keep the one table.
  EXPECT_TRUE(html->find_colour("teal", teal));
  // The cast turns the system into the base type that get_app returns, so both sides compare as
  // the same kind of pointer.
  EXPECT_EQ(html->get_app(), static_cast<quelm::application*>(system));
  // The session's texts are looked up in the system's string tables.
  auto* tables = dynamic_cast<quelm::str*>(system->m_pstr.get());
  ASSERT_NE(tables, nullptr);
  ASSERT_NE(system->m_psession, nullptr);
  ASSERT_NE(system->m_psession->get_text_context(), nullptr);
  EXPECT_EQ(system->m_psession->get_text_context()->get_table_set(), tables);
  // Set before finalize, which would otherwise wait for threads by its default limit. TearDown
  // still calls exit_application afterwards, on a system that is already finalised.
  system->finalize_thread_wait_ms = 0;
  EXPECT_TRUE(system->finalize());
  EXPECT_TRUE(system->m_purl_department.is_null());
  EXPECT_TRUE(system->m_pcompress_department.is_null());
}

}  // namespace

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "multithreading/signal.h"
#include "multithreading/signalizable.h"
#include "account/department.h"
#include "quelm/language.h"
#include "tests/support/scratch_home.h"
#include "quelm/datetime_department.h"
#include "visual/trigonometric_tables.h"

namespace {

// Counts the first-step signals and clears their ok flag when asked to.
class first_step_listener : virtual public signalizable {
public:
  int first_steps = 0;
  // May be set up to the moment the signal is sent, since on_signal reads it at each first step.
  bool veto = false;
  // Signals of other kinds arrive here too: the cast gives null for other detail types, and the
  // kind check drops the other life signals. The ok flag is written just for a veto, so a listener
  // that agrees leaves another handler's answer standing.
  void on_signal(signal_details* details) {
    auto* life = dynamic_cast<quelm::application_life_details*>(details);
    if (life == nullptr || life->kind != quelm::application_signal_initialize1) return;
    ++first_steps;
    if (veto) life->ok = false;
  }
};

// Does the work of the fixture above as a local object, so a test can prepare its scratch home
// before the system starts and have the system gone before term_dorv.
struct started_system {
  // GoogleTest's ASSERT macros cannot be used in a constructor, so the result is kept in started
  // for the test to assert on.
  started_system() {
    made = zorth::create_zorth_system();
    system = dynamic_cast<zorth::system*>(made.get());
    system->database_enabled = false;
    started = system->process_initialize();
  }
  // The body runs before the members are destroyed, so made still holds the system while it exits.
  ~started_system() {
    system->exit_thread_wait_ms = 0;
    system->exit_session_wait_ms = 0;
    system->exit_application();
  }
  smart_pointer<::object> made;
  zorth::system* system = nullptr;
  bool started = false;
};

// Stops after the process start, so that the caller can still add switches, connect handlers or
// preset the locale before calling initialize1. The system has to outlive the application
// returned.
smart_pointer<second_layer_app> app_of(zorth::system* system) {
  smart_pointer<second_layer_app> app(adopt_new(new second_layer_app()));
  app->m_psystem = system;
  app->database_enabled = false;
  EXPECT_TRUE(app->process_initialize());
  return app;
}

TEST(ZorthLife, TheFirstStepSettlesTheLocaleFromTheEnvironmentTheFileAndTheSwitches) {
  test_support::scratch_home home("zorth-first-step", {"LC_ALL", "LC_MESSAGES", "LANG"});
  ASSERT_TRUE(dorv::init_dorv());
  {
    started_system started;
    ASSERT_TRUE(started.started);
    zorth::system* system = started.system;
    const std::filesystem::path data = system->m_pdir_system->install_data().c_str();
    // Opening an ofstream does not create missing directories; without this the settings files of
    // the cases would not be written.
    std::filesystem::create_directories(data);
    // Null means the source is absent. The environment gives the first answer, the file's lang
    // replaces the locale but not the schema, and the switches win over both. In the row with pl,
    // the locale goes from en by the file's de to the system's pl, while the application's own
    // switch makes the schema "own".
    const struct {
      const char* lc_all;
      const char* file;
      const char* system_locale;
      const char* own_schema;
      const char* locale;
      const char* schema;
    } cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, nullptr, "de", "de"},
        {"fr_FR.UTF-8", nullptr, nullptr, nullptr, "se", "se"},  // outside the table
        {"en_US.UTF-8", "<ls><lang>de</lang></ls>", nullptr, nullptr, "de", "en"},
        {"en_US.UTF-8", "<ls><lang>de</lang></ls>", "", nullptr, "de", "en"},  // an empty switch is none
        {"en_US.UTF-8", "<ls><lang>de</lang><style>night</style></ls>", "pl", "own", "pl", "own"},
        {"pt_BR.UTF-8", "<ls><lang>de</lang", nullptr, nullptr, "pt-br", "pt-br"},  // a broken file is none
    };
    for (const auto& c : cases) {
      setenv("LC_ALL", c.lc_all, 1);
      // Taken away in each round, or a row without a file would read the one left by the row
      // before. Removing a file that is not there is no error.
      std::filesystem::remove(data / "langstyle_settings.xml");
      // The temporary stream closes at the end of this statement, so the text is on disk before
      // initialize1 reads it.
      if (c.file != nullptr) std::ofstream(data / "langstyle_settings.xml") << c.file;
      property_set& system_switches = system->command_line_properties();
      // The system lives through all rows, so its switch from the last row has to go. The
      // application is made anew in each row, because initialize1 settles its answer once.
      system_switches.remove("locale");
      if (c.system_locale != nullptr) system_switches["locale"] = var(string(c.system_locale));
      smart_pointer<second_layer_app> app = app_of(system);
      if (c.own_schema != nullptr) app->command_line_properties()["schema"] = var(string(c.own_schema));
      EXPECT_TRUE(app->initialize1()) << c.lc_all;
      EXPECT_STREQ(app->get_locale().c_str(), c.locale) << c.lc_all << " " << (c.file ? c.file : "");
      EXPECT_STREQ(app->get_schema().c_str(), c.schema) << c.lc_all << " " << (c.file ? c.file : "");
      // The system's matter root of the application is registered.
      ASSERT_EQ(app->matter_roots.get_count(), 1);
      EXPECT_STREQ(app->matter_roots[0].c_str(), system->m_pdir_system->appmatter_of_app(app.get()).c_str());
    }
    system->command_line_properties().remove("locale");
  }
  dorv::term_dorv();
}

TEST(ZorthLife, TheFirstStepReadsTheThresholdEveryTimeAndTheRestOnce) {
  test_support::scratch_home home("zorth-first-again");
  ASSERT_TRUE(dorv::init_dorv());
  {
    started_system started;
    ASSERT_TRUE(started.started);
    const std::filesystem::path pf1 = home.root() / "config/zelq/system/config/system/pf1.txt";
    std::filesystem::create_directories(pf1.parent_path());
    // The blank in front and the line end are there on purpose: the number has to be read as 4096
    // in spite of them.
    std::ofstream(pf1) << " 4096\n";
    smart_pointer<second_layer_app> app = app_of(started.system);
    first_step_listener listener;
    // Connected before the first step; a listener added later would miss the signal, which is sent
    // once.
    app->m_psignal->connect(&listener, &first_step_listener::on_signal);
    EXPECT_TRUE(app->initialize1());
    EXPECT_EQ(quelm::get_pf1(), 4096u);
    // Opening the stream again empties the file first, so it holds just the new number.
    std::ofstream(pf1) << "8192";
    // The lowest layer's step reads the threshold before its once-guard (the second layer's own
    // guard answers first when the step is called through it).
    EXPECT_TRUE(app->quelm::application::initialize1());
    EXPECT_EQ(quelm::get_pf1(), 8192u);
    // The second call went past the threshold but stopped at the guard: no second signal, and no
    // second matter root.
    EXPECT_EQ(listener.first_steps, 1);
    EXPECT_EQ(app->matter_roots.get_count(), 1);

    // A handler's veto fails the step for good.
    smart_pointer<second_layer_app> vetoed = app_of(started.system);
    first_step_listener against;
    against.veto = true;
    vetoed->m_psignal->connect(&against, &first_step_listener::on_signal);
    // A marker: it has to survive the vetoed step, which shows that the signal goes out before the
    // locale is settled.
    vetoed->locale = "untouched";
    EXPECT_FALSE(vetoed->initialize1());
    // Fails again although no new signal is sent: the failure is remembered just as a success is.
    EXPECT_FALSE(vetoed->initialize1());
    EXPECT_EQ(against.first_steps, 1);
    EXPECT_STREQ(vetoed->get_locale().c_str(), "untouched");
    // Without the file the threshold goes back to 0 and does not stay at 8192. The read comes
    // before the remembered failure, so even the vetoed application's call changes it.
    std::filesystem::remove(pf1);
    EXPECT_FALSE(vetoed->quelm::application::initialize1());
    EXPECT_EQ(quelm::get_pf1(), 0u);
  }
  dorv::term_dorv();
}

// Both hooks answer true and differ in their counters, so a case can tell which of them the start
// step picked.
struct hooked_app : second_layer_app {
  int installs = 0;
  int uninstalls = 0;
  bool install_hook() override {
    ++installs;
    return true;
  }
  bool uninstall_hook() override {
    ++uninstalls;
    return true;
  }
};

TEST(ZorthLife, TheStartStepRunsTheInstallHookOrTheUninstallHookOnce) {
  ASSERT_TRUE(dorv::init_dorv());
  // A non-empty install switch wins even when uninstall is given as well. An empty one counts as
  // absent, so uninstall gets its turn, and with neither switch no hook runs.
  const struct {
    const char* install;  // null: absent
    bool uninstall;
    int installs;
    int uninstalls;
  } cases[] = {
      {"app/x", false, 1, 0}, {"app/x", true, 1, 0}, {"", true, 0, 1}, {nullptr, true, 0, 1}, {nullptr, false, 0, 0},
  };
  for (const auto& c : cases) {
    smart_pointer<hooked_app> app(adopt_new(new hooked_app()));
    property_set& switches = app->command_line_properties();
    if (c.install != nullptr) switches["install"] = var(string(c.install));
    if (c.uninstall) switches["uninstall"] = var(true);
    // The qualified name calls this layer's step directly, and no process start comes before it.
    // The second call has to leave the counters as they are.
    EXPECT_TRUE(app->zorth::application::initialize());
    EXPECT_TRUE(app->zorth::application::initialize());
    EXPECT_EQ(app->installs, c.installs) << (c.install ? c.install : "(none)") << " " << c.uninstall;
    EXPECT_EQ(app->uninstalls, c.uninstalls) << (c.install ? c.install : "(none)") << " " << c.uninstall;
  }
  dorv::term_dorv();
}

// The hook is a plain function and cannot carry state, so it finds the running test's list through
// this pointer. It has to be set before a page can be asked for.
std::vector<std::string>* g_login_pages_asked = nullptr;
// Serves both as the date and time hook and as the answer behind answering_account. The host
// arrives with its scheme, so host and path joined give the address without a gap. The host named
// in the answer is the one the account department has to learn.
bool answer_login_page(quelm::application*, string& answer, const string& host, const string& path, property_set&) {
  g_login_pages_asked->push_back(std::string(host.c_str()) + path.c_str());
  answer = "<login sessid=\"pre\" rsa_modulus=\"0123456789ABCDEF0123456789ABCDEF\""
           " some_brothers_and_sisters=\"mail.example.test\"/>";
  return true;
}

// The account department asks for its pages itself; here the test answers them.
class answering_account : public vantorp::vantorp {
public:
  // object and quelm::department are virtual bases, so the most derived class has to construct
  // them itself; the initialisers inside vantorp::vantorp are passed over.
  explicit answering_account(quelm::application* app) : object(app), quelm::department(app), vantorp::vantorp(app) {}
  string http_get(const string& url, property_set& options) override {
    const strsize path = url.find('/', url.find("://") + 3);
    string answer;
    answer_login_page(get_app(), answer, url.left(path), url.mid(path), options);
    return answer;
  }
};

TEST(ZorthLife, TheSystemsStartStepSparesWhatItsSwitchesSayAndLearnsTheAccountServers) {
  ASSERT_TRUE(dorv::init_dorv());
  std::vector<std::string> asked;
  g_login_pages_asked = &asked;
  ::datetime::set_http_get_hook(&answer_login_page);
  const struct {
    const char* app;
    bool learned;
  } cases[] = {
      {nullptr, true},
      {"app/notes", true},
      {"APP-DORV/PANDREL", false},  // this one id is compared without regard to case
      {"app-tavrin/alarm", false},
      {"APP-TAVRIN/ALARM", true},
      {"app-dorv/pandrel_dynamic_web_server", false},
      {"app-tavrin/quorrel_service", false},
  };
  for (const auto& c : cases) {
    // Emptied for each row, since an empty list is how a row shows that no page was asked for.
    asked.clear();
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    smart_pointer<zorth::session> session(adopt_new(new zorth::session(system.get())));
    // The account is made on the session and the session on the system, and the three are then
    // linked by hand, because no process start runs here to make them.
    smart_pointer<vantorp::vantorp> account(adopt_new(new answering_account(session.get())));
    account->m_account_server_host = "account.example.test";
    session->m_paccount = account;
    system->m_psession = session.get();
    property_set& switches = system->command_line_properties();
    switches["save_processing"] = var(true);
    switches["save_transparent_back"] = var(true);
    if (c.app != nullptr) switches["app"] = var(string(c.app));
    EXPECT_TRUE(system->zorth::application::initialize());
    EXPECT_EQ(!asked.empty(), c.learned) << (c.app ? c.app : "(none)");
    if (c.learned) {
      // rfind with position 0 can match just at the start, so this is a test for a prefix;
      // whatever follows the page name is left open.
      EXPECT_EQ(asked[0].rfind("https://account.example.test/get_vantorp_login", 0), 0u);
      EXPECT_EQ(account->m_servers_by_host["mail.example.test"], "account.example.test");
    }
    // Two save switches were given and two resources are spared; number 3 stands for one that
    // neither switch touches.
    EXPECT_TRUE(session->m_savings->is_saving(static_cast<quelm::e_resource>(1)));
    EXPECT_FALSE(session->m_savings->is_saving(static_cast<quelm::e_resource>(3)));
    EXPECT_TRUE(session->m_savings->is_saving(static_cast<quelm::e_resource>(5)));
    // Undoes the links made by hand before the locals go. The account was made on the session that
    // holds it, so the session gives it up while both still exist.
    system->m_psession = nullptr;
    session->m_paccount.release();
  }
  // A plain application's switches are no system's: nothing is spared or learned.
  asked.clear();
  smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
  smart_pointer<zorth::session> session(adopt_new(new zorth::session(system.get())));
  smart_pointer<second_layer_app> app(adopt_new(new second_layer_app()));
  app->m_psystem = system.get();
  app->m_psession = session.get();
  // The switch sits on the application and not on its system, and the step is run on the
  // application, so the session's savings have to stay as they were.
  app->command_line_properties()["save_processing"] = var(true);
  EXPECT_TRUE(app->zorth::application::initialize());
  EXPECT_FALSE(session->m_savings->is_saving(static_cast<quelm::e_resource>(1)));
  EXPECT_TRUE(asked.empty());
  app->m_psession = nullptr;
  ::datetime::set_http_get_hook(nullptr);
  // Cleared after the hook is taken out, as a page asked for in between would write through a null
  // pointer.
  g_login_pages_asked = nullptr;
  dorv::term_dorv();
}

TEST(ZorthLife, TheSystemFillsTheWholeDegreeTables) {
  ASSERT_TRUE(dorv::init_dorv());
  {
    // Making the system is enough to fill the tables; no start step is called. They are read below
    // after the system is gone, so they do not belong to it.
    smart_pointer<zorth::system> system(adopt_new(new zorth::system()));
    ASSERT_TRUE(visual::trigonometric_tables_filled());
  }
  const visual::trigonometric_tables& tables = visual::get_trigonometric_tables();
  EXPECT_EQ(tables.cos_double[0], 1.0);
  EXPECT_EQ(tables.sin_double[90], 1.0);
  EXPECT_EQ(tables.cos_double[180], -1.0);
  EXPECT_NEAR(tables.sin_double[30], 0.5, 1e-15);
  EXPECT_FLOAT_EQ(tables.cos_float[60], 0.5f);
  // The fixed tables count in 1/65536: cos 60 is 0.5, or 32768, and sin 270 is -1, or -65536.
  EXPECT_EQ(tables.cos_fixed[60], 32768);
  EXPECT_EQ(tables.sin_fixed[270], -65536);
  // The tables run on past a full turn, so an angle with a small offset can be used as an index
  // without wrapping: entry 365 equals entry 5.
  for (int degree = 360; degree < 370; ++degree) {
    EXPECT_EQ(tables.cos_fixed[degree], tables.cos_fixed[degree - 360]) << degree;
    EXPECT_EQ(tables.sin_fixed[degree], tables.sin_fixed[degree - 360]) << degree;
  }
  const double before = tables.sin_double[45];
  // Filling again has to give the same values, since the tables are shared and a reader may
  // already hold a reference.
  visual::fill_trigonometric_tables();
  EXPECT_EQ(tables.sin_double[45], before);
  dorv::term_dorv();
}

}  // namespace
