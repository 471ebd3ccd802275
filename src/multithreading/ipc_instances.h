// The interface between running instances of the framework's applications: each instance
// receives on a message-only window named by its application id and process id, lists itself in
// its application's module list file, and calls named members on the others.
#pragma once

#include <map>
#include <vector>

#include "containers/smart_pointer.h"
#include "multithreading/ipc.h"
#include "multithreading/mutex.h"
#include "values/var.h"
#include "values/var_array.h"

namespace quelm {

class ipi : virtual public object, virtual public ipc::rx::receiver {
public:
  using results = std::map<int32, var>;

  // Registers this process in the module list and creates its receiving window on the calling
  // thread; resource_exception when the window cannot be created.
  ipi(quelm::application* app, const string& app_id);
  ~ipi() override;

  virtual results call_all_with(const string& app_id, const string& object_name, const string& member,
                                const var_array& arguments, const std::vector<int32>& more_ids);
  // Sends the call (584 ms at most) and answers an unset value: no result travels back.
  virtual var call(const string& app_id, int32 process_id, const string& object_name, const string& member,
                   const var_array& arguments);
  virtual results call_apps(const std::vector<string>& app_ids, const string& object_name, const string& member,
                            const var_array& arguments);
  virtual results call_all(const string& app_id, const string& object_name, const string& member,
                           const var_array& arguments);
  virtual results call_all_or_start(bool start_flag, const string& app_id, const string& object_name,
                                    const string& member, const var_array& arguments);
  virtual string key(const string& app_id, int32 process_id);
  virtual void on_call(const string& object_name, const string& member, const var_array& arguments);
  // Finds a running instance and connects to it (starting one has no program to run here).
  virtual bool start(const string& app_id);
  virtual bool connect(const string& app_id, int32 process_id);
  virtual void on_new_instance(const string& module_path, int32 process_id);
  // The application's conflict question (false: no conflict taken up).
  virtual bool on_exclusive_instance_local_conflict(const string& module, int32 process_id, const string& text);

  void on_receive_text(ipc::rx* end, const string& text) override;

  // Rewrites the module list with the line for this process (its executable path, "|", its id).
  bool register_module(const string& module_path, int32 process_id);
  // The ids of running instances whose executable is the one the module list names.
  std::vector<int32> get_instances(const string& app_id);
  ipc::tx* get_sender(const string& app_id, int32 process_id);
  // The module list file of an application; empty for an id that cannot name a file.
  static string module_list_path(const string& app_id);
  // The call text: "call <object>.<member> : <the arguments in hexadecimal>".
  static string call_text(const string& object_name, const string& member, const var_array& arguments);

  string m_app_id;
  std::map<string, smart_pointer<ipc::tx>> m_senders;
  std::map<string, smart_pointer<::mutex>> m_start_mutexes;
  ipc::rx m_rx;
  std::vector<string> m_module_list;
};

}  // namespace quelm
