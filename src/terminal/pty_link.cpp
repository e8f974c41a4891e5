#include "terminal/pty_link.hpp"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/os_error.hpp"

namespace orlim {
namespace {

// The fixed part stands for an event's own cost, so that empty events count too.
constexpr size_t kEventCost = 64;

}  // namespace

bool PtyInputBudget::take(size_t n) {
  size_t used = used_.load();
  do {
    if (n > max_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + n));
  return true;
}

void PtyInputBudget::give_back(size_t n) { used_.fetch_sub(n); }

Result<std::shared_ptr<PtyLink>> PtyLink::create(uint32_t id, fw::EventEmitter emit, PtyLinkBounds bounds) {
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) return err(os_error_text(errno));
  return std::make_shared<PtyLink>(id, std::move(emit), std::move(bounds), std::move(wake));
}

PtyLink::PtyLink(uint32_t id, fw::EventEmitter emit, PtyLinkBounds bounds, UniqueFd wake)
    : id_(id), emit_(std::move(emit)), bounds_(std::move(bounds)), wake_(std::move(wake)) {}

PtyLink::~PtyLink() {
  if (bounds_.all_input) bounds_.all_input->give_back(input_bytes_);
}

void PtyLink::wake_locked() {
  if (!wake_.valid()) return;
  const uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);  // a full counter is awake already
}

void PtyLink::drop_input_locked(int error) {
  if (bounds_.all_input) bounds_.all_input->give_back(input_bytes_);
  input_.clear();
  input_front_sent_ = input_bytes_ = 0;
  if (input_error_ == 0) input_error_ = error;
}

Result<void> PtyLink::queue_input(std::string_view data) {
  std::lock_guard lock(mu_);
  if (data.empty()) return {};
  if (input_error_ != 0) return err(os_error_text(input_error_));
  if (data.size() > bounds_.input_max - input_bytes_) return err(os_error_text(EAGAIN));
  if (bounds_.all_input && !bounds_.all_input->take(data.size())) return err(os_error_text(EAGAIN));
  input_.emplace_back(data);
  input_bytes_ += data.size();
  wake_locked();
  return {};
}

void PtyLink::emit_data_locked(std::string data) {
  const size_t cost = data.size() + kEventCost;
  {
    std::lock_guard lock(mu_);
    in_flight_ += cost;
  }
  auto sent = emit_("pty-data", nlohmann::json{{"data", std::move(data)}, {"id", id_}},
                    [link = weak_from_this(), cost] {
                      if (auto self = link.lock()) self->delivered(cost);
                    });
  if (!sent) delivered(cost);
}

void PtyLink::emit_exit_locked() {
  if (exit_sent_) return;
  exit_sent_ = true;
  (void)emit_("pty-exit", nlohmann::json{{"id", id_}}, nullptr);
}

void PtyLink::hold() {
  {
    std::lock_guard events(events_mu_);
    if (!exit_sent_ && !draining_) held_ = true;
  }
  std::lock_guard lock(mu_);
  drop_input_locked(EIO);
  wake_locked();
}

void PtyLink::let_go() {
  std::lock_guard events(events_mu_);
  if (!held_) return;
  held_ = false;
  draining_ = true;
  if (!kept_back_.empty()) emit_data_locked(std::exchange(kept_back_, {}));
  // Nobody is left to read further.
  if (output_ended_ || loop_gone_) emit_exit_locked();
  std::lock_guard lock(mu_);
  wake_locked();
}

int PtyLink::wake_fd() const {
  std::lock_guard lock(mu_);
  return wake_.get();
}

void PtyLink::clear_wake() {
  std::lock_guard lock(mu_);
  uint64_t count;
  if (wake_.valid()) (void)!::read(wake_.get(), &count, sizeof count);
}

bool PtyLink::held() const {
  std::lock_guard events(events_mu_);
  return held_;
}

bool PtyLink::draining() const {
  std::lock_guard events(events_mu_);
  return draining_;
}

bool PtyLink::exit_sent() const {
  std::lock_guard events(events_mu_);
  return exit_sent_;
}

bool PtyLink::has_input() const {
  std::lock_guard lock(mu_);
  return input_bytes_ > 0;
}

size_t PtyLink::queued_input() const {
  std::lock_guard lock(mu_);
  return input_bytes_;
}

void PtyLink::write_input(int terminal) {
  std::lock_guard lock(mu_);
  while (!input_.empty()) {
    const std::string& front = input_.front();
    const ssize_t n = ::write(terminal, front.data() + input_front_sent_, front.size() - input_front_sent_);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      drop_input_locked(errno);
      return;
    }
    input_front_sent_ += static_cast<size_t>(n);
    input_bytes_ -= static_cast<size_t>(n);
    if (bounds_.all_input) bounds_.all_input->give_back(static_cast<size_t>(n));
    if (input_front_sent_ == front.size()) {
      input_.pop_front();
      input_front_sent_ = 0;
    }
  }
}

bool PtyLink::output_room() const {
  std::lock_guard lock(mu_);
  return in_flight_ < bounds_.undelivered_max;
}

void PtyLink::delivered(size_t cost) {
  std::lock_guard lock(mu_);
  in_flight_ -= cost;
  wake_locked();
}

void PtyLink::send_data(std::string data) {
  std::lock_guard events(events_mu_);
  if (exit_sent_) return;
  if (held_) {
    kept_back_ += data;
    return;
  }
  emit_data_locked(std::move(data));
}

void PtyLink::end_output() {
  {
    // Before the exit goes out, so that a page's write after it sees the end.
    std::lock_guard lock(mu_);
    drop_input_locked(EIO);
  }
  std::lock_guard events(events_mu_);
  output_ended_ = true;
  if (!held_) emit_exit_locked();
}

void PtyLink::loop_done() {
  {
    std::lock_guard events(events_mu_);
    loop_gone_ = true;
    if (!held_) emit_exit_locked();
  }
  std::lock_guard lock(mu_);
  wake_.reset();
}

}  // namespace orlim
