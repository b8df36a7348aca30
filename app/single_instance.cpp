#include "app/single_instance.h"

namespace quendal {

void heartbeat_check(platform::System&, const platform::Clock&) {}

void spawn_heartbeat_thread(AppHandle) {}

void kill_other_instances(AppHandle) {}

QCoro::Task<> instance_sweep_loop(AppHandle)
{
    co_return;
}

void on_second_instance(AppHandle, const std::vector<std::string>&, const std::string&) {}

}  // namespace quendal
