/*
 * Holds the storyboard's name and the identifiers of its scenes as compile-time string constants,
 * so every caller that looks a scene up spells it the same way. The storyboard and its members
 * scene share the same text, "TripMembers", so one constant cannot stand in for the other.
 */
#pragma once

namespace tallify {

// The names of the storyboard "TripMembers" and its scenes, which app/ registers.
struct TripMembersStoryboard {
  static constexpr const char* kName = "TripMembers";
  static constexpr const char* kTripMembersScene = "TripMembers";
  static constexpr const char* kMemberDetailsNavigationScene = "MemberDetailsNavigationController";
  static constexpr const char* kMemberDetailsScene = "MemberDetails";
  static constexpr const char* kSelectTripMembersScene = "SelectTripMembers";
  static constexpr const char* kGroupSelectScene = "GroupSelect";
  static constexpr const char* kGroupManagementScene = "GroupManagement";
  static constexpr const char* kGroupDetailsNavigationScene = "GroupDetailsNavigationController";
  static constexpr const char* kGroupDetailsScene = "GroupDetails";
  static constexpr const char* kCommonMembersScene = "CommonMembers";
};

}  // namespace tallify
