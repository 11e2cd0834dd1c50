#include "main/runtime.hpp"

#include <asio/post.hpp>

namespace cv {

// Commands block on the network and on the player (a sign-in waits minutes),
// so the task pool is wide enough that long waits never starve short calls.
asio::thread_pool& task_pool() {
  static asio::thread_pool pool(64);
  return pool;
}

asio::thread_pool& blocking_pool() {
  static asio::thread_pool pool(16);
  return pool;
}

void spawn_task(std::function<void()> fn) { asio::post(task_pool(), std::move(fn)); }

}  // namespace cv
