// The get-user flow: which user runs the application when the account department has none.
// Service applications run as one of the two built-in system users; an application started with
// a session id adopts that session once the service confirms it; everyone else is asked for a
// login and password (stored ones that worked last time are taken without asking), which the
// sign-in thread checks. The flow runs on its caller's thread; the department's sign-in thread
// runs it in the background.
#pragma once

#include "account/login_thread.h"
#include "containers/smart_pointer.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/thread.h"

namespace vantorp {

class user;
class vantorp;

class validate : virtual public login_callback {
public:
  validate(quelm::application* app, const char* page, bool option, bool interactive, vantorp* department);
  ~validate() override;

  // The user the flow settles on; null when none results. cancel_exception when the user
  // cancelled the credential prompt.
  virtual smart_pointer<user> get_user(const char* requesting_server, const char* sessid);
  // Code 0 makes the sign-in thread's user the flow's; every other code leaves it empty.
  void on_login_result(int code, const string& answer) override;
  bool is_page_flow() override { return m_page_flow != 0; }

  // The flow gave nobody because the service could not be reached (no sign-in server, or no
  // sign-in answer): nothing was refused.
  bool failed_without_answer() const { return m_without_answer; }

  smart_pointer<user> m_puser;
  smart_pointer<login_thread> m_plogin_thread;
  std::uint8_t m_option = 0;
  string m_page;
  std::uint8_t m_interactive = 0;
  std::uint8_t m_page_flow = 0;
  int m_last_code = -1;

private:
  smart_pointer<user> system_user(const char* login);
  vantorp* m_pdepartment;
  bool m_without_answer = false;
};

// The thread that signs a user in for the department's get_user.
class create_user_thread : virtual public ::thread {
public:
  create_user_thread(quelm::application* app, vantorp* department);
  ~create_user_thread() override;

  // The department's login for the requesting server; the completion event is set and the
  // department forgets the thread when it ends. 0.
  int32 run() override;

  manual_reset_event m_completion;
  string m_requesting_server;

private:
  smart_pointer<vantorp> m_pdepartment;
};

// Whether the application runs as system user 1 (the framework's servers and service tools,
// install and uninstall requests) or system user 2 (backup and the file-system service).
bool runs_as_system_user_1(quelm::application* app);
bool runs_as_system_user_2(quelm::application* app);

// The application's credential prompt for the realm: `result` "ok" with the login and password,
// "cancel" when the user cancelled, "failed" otherwise. Stored credentials of the realm that
// worked last time answer without asking; without `interactive` nobody is asked.
void ask_credentials(quelm::application* app, string& result, const char* requesting_server, string& login,
                     string& password, const char* realm, const char* message, bool interactive);

}  // namespace vantorp
