/*
 * Runs the start-up context body on a pthread with an 8 MiB stack. The body goes by address to
 * thread_main, which names the thread and calls it. Because run_on_context_thread joins before
 * returning, the body it points to outlives the thread.
 */
#include <pthread.h>

#include <cstring>
#include <string>

#include "lib/run.hpp"

namespace veskora {
namespace {

void* thread_main(void* arg) {
  pthread_setname_np(pthread_self(), kContextThreadName);
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

casement::Result<void> run_on_context_thread(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  // The thread is created only if setting the stack size succeeded; otherwise that error code is
  // reported instead.
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return casement::Error{std::string("unable to create thread with 8MiB stack: ") +
                           std::strerror(rc) + " (os error " + std::to_string(rc) + ")"};
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace veskora
