// The app group: the application's identity and packaging, and the channels pages register
// for application events.
#include <array>

#include "casement/app.hpp"
#include "commands/args.hpp"
#include "commands/registry.hpp"
#include "core/listeners.hpp"

namespace casement::commands {
namespace {

// The group's handlers see only these two services. pick below copies the identity by value, while
// listeners stays a reference, so registrations made here change the store the shell shares.
struct AppServices {
  detail::AppIdentity identity;
  detail::AppListeners& listeners;
};

// Answers the package name as a JSON string; none of the call's arguments are read.
Result<Answer> name(AppServices& app, const Call&) { return Answer(app.identity.package.name); }

Result<Answer> version(AppServices& app, const Call&) {
  return Answer(app.identity.package.version.str());
}

Result<Answer> identifier(AppServices& app, const Call&) { return Answer(app.identity.identifier); }

// The inner call reaches casement::bundle_type through argument-dependent lookup on
// PackagingMarker, because this handler's own signature does not fit it. An unpackaged or unknown
// marker is answered as JSON null, not as an error.
Result<Answer> bundle_type(AppServices& app, const Call&) {
  auto kind = bundle_type(app.identity.marker);
  if (!kind) return Answer(nullptr);
  return Answer(std::string(*kind));
}

// Pages reach this handler under the name casement_version, as the table below lists.
Result<Answer> shell_version(AppServices&, const Call&) { return Answer(kShellVersion); }

Result<Answer> supports_multiple_windows(AppServices&, const Call&) { return Answer(true); }

struct ListenerArgs {
  std::string event;
  std::uint32_t channel;
};

// Both listener commands read their arguments here; only the channel field's name differs, e.g.
// {"event":"x","handler":7} to register and {"event":"x","channelId":7} to remove. The event name
// is checked before the channel, so a bad name is the error reported first.
Result<ListenerArgs> listener_args(const Call& call, std::string_view channel_name) {
  auto event = required_string(call.args, "event");
  if (!event) return event.take_error();
  if (auto valid = detail::validate_event_name(*event); !valid) return valid.take_error();
  auto channel = required_u32(call.args, channel_name, kChannelId);
  if (!channel) return channel.take_error();
  return ListenerArgs{std::move(*event), *channel};
}

// Registrations are kept per document. Linux and Windows raise no application event of
// this kind, so a registered channel hears nothing there.
Result<Answer> register_listener(AppServices& app, const Call& call) {
  auto args = listener_args(call, "handler");
  if (!args) return args.take_error();
  auto added = app.listeners.add(call.owner(), args->event, args->channel);
  if (!added) return added.take_error();
  return Answer(nullptr);
}

// The removal is keyed by the calling document, the event name and the channel. The store's own
// refusal is passed on unchanged.
Result<Answer> remove_listener(AppServices& app, const Call& call) {
  auto args = listener_args(call, "channelId");
  if (!args) return args.take_error();
  auto removed = app.listeners.remove(call.owner(), args->event, args->channel);
  if (!removed) return removed.take_error();
  return Answer(nullptr);
}

// These names are what pages call within the "app" group.
constexpr std::array<Command<AppServices>, 8> kCommands{{
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"bundle_type", bundle_type},
    {"casement_version", shell_version},
    {"supports_multiple_windows", supports_multiple_windows},
    {"register_listener", register_listener},
    {"remove_listener", remove_listener},
}};

// Takes from the shell's full service offer only what this group uses.
AppServices pick(const detail::Services& offer) { return {offer.identity, offer.app_listeners}; }

}  // namespace

// Registers the table under the group name "app", with pick supplying each handler's services.
GroupDefinition app_group() { return define_group("app", kCommands, pick); }

}  // namespace casement::commands
