// Reflection over our WebView2 declarations, for tests that compare them with the published
// binary interface.
//
// Per interface it gives the name, the IID from webview2.hpp, the base name and, per method,
// its name plus functions that derive the vtable slot and the parameter types from the member
// function pointer itself. Nothing about layout is typed here a second time: the lists below
// only name things, and a compile-time check (see Cover below) proves they name every method
// an interface has, so a method missing from a list cannot escape the comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "win32/webview2/webview2.hpp"

namespace casement::wv2::reflect {

// ---------------------------------------------------------------------------------------------
// The lists. X(interface, base) in an order where every base comes before the interfaces built
// on it; one method list per interface, its own methods only.

#define CASEMENT_WV2_INTERFACES(X)                                              \
  X(ICoreWebView2Environment, IUnknown)                                         \
  X(ICoreWebView2Environment2, ICoreWebView2Environment)                        \
  X(ICoreWebView2EnvironmentOptions, IUnknown)                                  \
  X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, IUnknown)       \
  X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, IUnknown)        \
  X(ICoreWebView2Controller, IUnknown)                                          \
  X(ICoreWebView2Controller2, ICoreWebView2Controller)                          \
  X(ICoreWebView2Controller3, ICoreWebView2Controller2)                         \
  X(ICoreWebView2Controller4, ICoreWebView2Controller3)                         \
  X(ICoreWebView2, IUnknown)                                                    \
  X(ICoreWebView2_2, ICoreWebView2)                                             \
  X(ICoreWebView2_3, ICoreWebView2_2)                                           \
  X(ICoreWebView2_4, ICoreWebView2_3)                                           \
  X(ICoreWebView2_5, ICoreWebView2_4)                                           \
  X(ICoreWebView2_6, ICoreWebView2_5)                                           \
  X(ICoreWebView2_7, ICoreWebView2_6)                                           \
  X(ICoreWebView2_8, ICoreWebView2_7)                                           \
  X(ICoreWebView2_9, ICoreWebView2_8)                                           \
  X(ICoreWebView2_10, ICoreWebView2_9)                                          \
  X(ICoreWebView2_11, ICoreWebView2_10)                                         \
  X(ICoreWebView2_12, ICoreWebView2_11)                                         \
  X(ICoreWebView2_13, ICoreWebView2_12)                                         \
  X(ICoreWebView2_14, ICoreWebView2_13)                                         \
  X(ICoreWebView2_15, ICoreWebView2_14)                                         \
  X(ICoreWebView2_16, ICoreWebView2_15)                                         \
  X(ICoreWebView2_17, ICoreWebView2_16)                                         \
  X(ICoreWebView2_18, ICoreWebView2_17)                                         \
  X(ICoreWebView2_19, ICoreWebView2_18)                                         \
  X(ICoreWebView2_20, ICoreWebView2_19)                                         \
  X(ICoreWebView2_21, ICoreWebView2_20)                                         \
  X(ICoreWebView2_22, ICoreWebView2_21)                                         \
  X(ICoreWebView2Settings, IUnknown)                                            \
  X(ICoreWebView2Settings2, ICoreWebView2Settings)                              \
  X(ICoreWebView2Settings3, ICoreWebView2Settings2)                             \
  X(ICoreWebView2Settings4, ICoreWebView2Settings3)                             \
  X(ICoreWebView2Settings5, ICoreWebView2Settings4)                             \
  X(ICoreWebView2Frame, IUnknown)                                               \
  X(ICoreWebView2Frame2, ICoreWebView2Frame)                                    \
  X(ICoreWebView2Frame3, ICoreWebView2Frame2)                                   \
  X(ICoreWebView2FrameCreatedEventHandler, IUnknown)                            \
  X(ICoreWebView2FrameCreatedEventArgs, IUnknown)                               \
  X(ICoreWebView2FrameWebMessageReceivedEventHandler, IUnknown)                 \
  X(ICoreWebView2FrameNavigationStartingEventHandler, IUnknown)                 \
  X(ICoreWebView2FrameNavigationCompletedEventHandler, IUnknown)                \
  X(ICoreWebView2FrameContentLoadingEventHandler, IUnknown)                     \
  X(ICoreWebView2FrameDOMContentLoadedEventHandler, IUnknown)                   \
  X(ICoreWebView2FrameNameChangedEventHandler, IUnknown)                        \
  X(ICoreWebView2FrameDestroyedEventHandler, IUnknown)                          \
  X(ICoreWebView2WebMessageReceivedEventHandler, IUnknown)                      \
  X(ICoreWebView2WebMessageReceivedEventArgs, IUnknown)                         \
  X(ICoreWebView2WebResourceRequestedEventHandler, IUnknown)                    \
  X(ICoreWebView2WebResourceRequestedEventArgs, IUnknown)                       \
  X(ICoreWebView2WebResourceRequest, IUnknown)                                  \
  X(ICoreWebView2WebResourceResponse, IUnknown)                                 \
  X(ICoreWebView2HttpRequestHeaders, IUnknown)                                  \
  X(ICoreWebView2HttpResponseHeaders, IUnknown)                                 \
  X(ICoreWebView2HttpHeadersCollectionIterator, IUnknown)                       \
  X(ICoreWebView2Deferral, IUnknown)                                            \
  X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, IUnknown) \
  X(ICoreWebView2ExecuteScriptCompletedHandler, IUnknown)                       \
  X(ICoreWebView2NavigationStartingEventHandler, IUnknown)                      \
  X(ICoreWebView2NavigationStartingEventArgs, IUnknown)                         \
  X(ICoreWebView2NavigationCompletedEventHandler, IUnknown)                     \
  X(ICoreWebView2NavigationCompletedEventArgs, IUnknown)                        \
  X(ICoreWebView2ContentLoadingEventHandler, IUnknown)                          \
  X(ICoreWebView2ContentLoadingEventArgs, IUnknown)                             \
  X(ICoreWebView2SourceChangedEventHandler, IUnknown)                           \
  X(ICoreWebView2SourceChangedEventArgs, IUnknown)                              \
  X(ICoreWebView2HistoryChangedEventHandler, IUnknown)                          \
  X(ICoreWebView2DocumentTitleChangedEventHandler, IUnknown)                    \
  X(ICoreWebView2NewWindowRequestedEventHandler, IUnknown)                      \
  X(ICoreWebView2NewWindowRequestedEventArgs, IUnknown)                         \
  X(ICoreWebView2PermissionRequestedEventHandler, IUnknown)                     \
  X(ICoreWebView2PermissionRequestedEventArgs, IUnknown)                        \
  X(ICoreWebView2PermissionRequestedEventArgs2, ICoreWebView2PermissionRequestedEventArgs) \
  X(ICoreWebView2PermissionRequestedEventArgs3, ICoreWebView2PermissionRequestedEventArgs2) \
  X(ICoreWebView2ProcessFailedEventHandler, IUnknown)                           \
  X(ICoreWebView2ProcessFailedEventArgs, IUnknown)                              \
  X(ICoreWebView2ScriptDialogOpeningEventHandler, IUnknown)                     \
  X(ICoreWebView2ScriptDialogOpeningEventArgs, IUnknown)                        \
  X(ICoreWebView2ContainsFullScreenElementChangedEventHandler, IUnknown)        \
  X(ICoreWebView2WindowCloseRequestedEventHandler, IUnknown)                    \
  X(ICoreWebView2AcceleratorKeyPressedEventHandler, IUnknown)                   \
  X(ICoreWebView2AcceleratorKeyPressedEventArgs, IUnknown)                      \
  X(ICoreWebView2MoveFocusRequestedEventHandler, IUnknown)                      \
  X(ICoreWebView2MoveFocusRequestedEventArgs, IUnknown)                         \
  X(ICoreWebView2FocusChangedEventHandler, IUnknown)                            \
  X(ICoreWebView2ZoomFactorChangedEventHandler, IUnknown)                       \
  X(ICoreWebView2NewBrowserVersionAvailableEventHandler, IUnknown)              \
  X(ICoreWebView2WebResourceResponseReceivedEventHandler, IUnknown)             \
  X(ICoreWebView2DOMContentLoadedEventHandler, IUnknown)                        \
  X(ICoreWebView2DOMContentLoadedEventArgs, IUnknown)                           \
  X(ICoreWebView2CookieManager, IUnknown)                                       \
  X(ICoreWebView2CapturePreviewCompletedHandler, IUnknown)                      \
  X(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, IUnknown)          \
  X(ICoreWebView2DevToolsProtocolEventReceiver, IUnknown)                       \
  X(ICoreWebView2TrySuspendCompletedHandler, IUnknown)                          \
  X(ICoreWebView2WebResourceResponseView, IUnknown)                             \
  X(ICoreWebView2WebResourceResponseReceivedEventArgs, IUnknown)                \
  X(ICoreWebView2RasterizationScaleChangedEventHandler, IUnknown)

// Names only, in any order: each entry's slot is derived from &ICoreWebView2Environment::name when
// a test asks for it, so reordering these lines changes the order of
// methods_ICoreWebView2Environment but no slot. A name the interface does not declare fails to
// compile at &I::m, and a name it only inherits (AddRef, say) trips the class check in
// detail::method.
#define CASEMENT_WV2_METHODS_ICoreWebView2Environment(M, I) \
  M(I, CreateCoreWebView2Controller)                        \
  M(I, CreateWebResourceResponse)                           \
  M(I, get_BrowserVersionString)                            \
  M(I, add_NewBrowserVersionAvailable)                      \
  M(I, remove_NewBrowserVersionAvailable)

// One entry is enough here because Cover_ICoreWebView2Environment2 derives from
// Cover_ICoreWebView2Environment, which already overrides the five methods above and the three of
// IUnknown. The completeness check then needs only CreateWebResourceRequest from this list.
#define CASEMENT_WV2_METHODS_ICoreWebView2Environment2(M, I) M(I, CreateWebResourceRequest)

// Getter and setter are separate entries because each is its own virtual function with its own
// slot. Dropping either half leaves that method unoverridden, so
// Cover_ICoreWebView2EnvironmentOptions stays abstract and its static_assert fires.
#define CASEMENT_WV2_METHODS_ICoreWebView2EnvironmentOptions(M, I) \
  M(I, get_AdditionalBrowserArguments)                             \
  M(I, put_AdditionalBrowserArguments)                             \
  M(I, get_Language)                                               \
  M(I, put_Language)                                               \
  M(I, get_TargetCompatibleBrowserVersion)                         \
  M(I, put_TargetCompatibleBrowserVersion)                         \
  M(I, get_AllowSingleSignOnUsingOSPrimaryAccount)                 \
  M(I, put_AllowSingleSignOnUsingOSPrimaryAccount)

// Only Invoke beyond IUnknown, so the cover for this handler overrides four methods in all. Under
// the COM layout Invoke follows the three IUnknown slots.
#define CASEMENT_WV2_METHODS_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler(M, I) \
  M(I, Invoke)

// Same shape as the environment handler above, but it still needs its own list, because
// CASEMENT_WV2_COVER and the method tables paste the interface name into CASEMENT_WV2_METHODS_##I.
#define CASEMENT_WV2_METHODS_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler(M, I) \
  M(I, Invoke)

// Base of the Controller2 to Controller4 chain. Every later controller cover inherits the
// overrides declared from this list, so a name missed here makes all four controller covers
// abstract at once.
#define CASEMENT_WV2_METHODS_ICoreWebView2Controller(M, I) \
  M(I, get_IsVisible)                                      \
  M(I, put_IsVisible)                                      \
  M(I, get_Bounds)                                         \
  M(I, put_Bounds)                                         \
  M(I, get_ZoomFactor)                                     \
  M(I, put_ZoomFactor)                                     \
  M(I, add_ZoomFactorChanged)                              \
  M(I, remove_ZoomFactorChanged)                           \
  M(I, SetBoundsAndZoomFactor)                             \
  M(I, MoveFocus)                                          \
  M(I, add_MoveFocusRequested)                             \
  M(I, remove_MoveFocusRequested)                          \
  M(I, add_GotFocus)                                       \
  M(I, remove_GotFocus)                                    \
  M(I, add_LostFocus)                                      \
  M(I, remove_LostFocus)                                   \
  M(I, add_AcceleratorKeyPressed)                          \
  M(I, remove_AcceleratorKeyPressed)                       \
  M(I, get_ParentWindow)                                   \
  M(I, put_ParentWindow)                                   \
  M(I, NotifyParentWindowPositionChanged)                  \
  M(I, Close)                                              \
  M(I, get_CoreWebView2)

// These belong to ICoreWebView2Controller2 alone. Listing either name under
// ICoreWebView2Controller instead would fail the &I::m lookup, because the base interface has no
// such member.
#define CASEMENT_WV2_METHODS_ICoreWebView2Controller2(M, I) \
  M(I, get_DefaultBackgroundColor)                          \
  M(I, put_DefaultBackgroundColor)

// Its base in the interface list is ICoreWebView2Controller2. Naming ICoreWebView2Controller there
// instead would still satisfy is_base_of, but Cover_ICoreWebView2Controller3 would then skip the
// Controller2 overrides and stay abstract.
#define CASEMENT_WV2_METHODS_ICoreWebView2Controller3(M, I) \
  M(I, get_RasterizationScale)                              \
  M(I, put_RasterizationScale)                              \
  M(I, get_ShouldDetectMonitorScaleChanges)                 \
  M(I, put_ShouldDetectMonitorScaleChanges)                 \
  M(I, add_RasterizationScaleChanged)                       \
  M(I, remove_RasterizationScaleChanged)                    \
  M(I, get_BoundsMode)                                      \
  M(I, put_BoundsMode)

// Last of the controller chain. These two entries are all that Cover_ICoreWebView2Controller4 adds
// to the overrides it inherits from the three controller covers before it.
#define CASEMENT_WV2_METHODS_ICoreWebView2Controller4(M, I) \
  M(I, get_AllowExternalDrop)                               \
  M(I, put_AllowExternalDrop)

// Root of the ICoreWebView2_2 to ICoreWebView2_22 chain. Cover_ICoreWebView2_22<ICoreWebView2_22>
// stacks the overrides from this list and from every _N list below, so a name missed here makes
// all twenty-two covers abstract at once.
#define CASEMENT_WV2_METHODS_ICoreWebView2(M, I) \
  M(I, get_Settings)                             \
  M(I, get_Source)                               \
  M(I, Navigate)                                 \
  M(I, NavigateToString)                         \
  M(I, add_NavigationStarting)                   \
  M(I, remove_NavigationStarting)                \
  M(I, add_ContentLoading)                       \
  M(I, remove_ContentLoading)                    \
  M(I, add_SourceChanged)                        \
  M(I, remove_SourceChanged)                     \
  M(I, add_HistoryChanged)                       \
  M(I, remove_HistoryChanged)                    \
  M(I, add_NavigationCompleted)                  \
  M(I, remove_NavigationCompleted)               \
  M(I, add_FrameNavigationStarting)              \
  M(I, remove_FrameNavigationStarting)           \
  M(I, add_FrameNavigationCompleted)             \
  M(I, remove_FrameNavigationCompleted)          \
  M(I, add_ScriptDialogOpening)                  \
  M(I, remove_ScriptDialogOpening)               \
  M(I, add_PermissionRequested)                  \
  M(I, remove_PermissionRequested)               \
  M(I, add_ProcessFailed)                        \
  M(I, remove_ProcessFailed)                     \
  M(I, AddScriptToExecuteOnDocumentCreated)      \
  M(I, RemoveScriptToExecuteOnDocumentCreated)   \
  M(I, ExecuteScript)                            \
  M(I, CapturePreview)                           \
  M(I, Reload)                                   \
  M(I, PostWebMessageAsJson)                     \
  M(I, PostWebMessageAsString)                   \
  M(I, add_WebMessageReceived)                   \
  M(I, remove_WebMessageReceived)                \
  M(I, CallDevToolsProtocolMethod)               \
  M(I, get_BrowserProcessId)                     \
  M(I, get_CanGoBack)                            \
  M(I, get_CanGoForward)                         \
  M(I, GoBack)                                   \
  M(I, GoForward)                                \
  M(I, GetDevToolsProtocolEventReceiver)         \
  M(I, Stop)                                     \
  M(I, add_NewWindowRequested)                   \
  M(I, remove_NewWindowRequested)                \
  M(I, add_DocumentTitleChanged)                 \
  M(I, remove_DocumentTitleChanged)              \
  M(I, get_DocumentTitle)                        \
  M(I, AddHostObjectToScript)                    \
  M(I, RemoveHostObjectFromScript)               \
  M(I, OpenDevToolsWindow)                       \
  M(I, add_ContainsFullScreenElementChanged)     \
  M(I, remove_ContainsFullScreenElementChanged)  \
  M(I, get_ContainsFullScreenElement)            \
  M(I, add_WebResourceRequested)                 \
  M(I, remove_WebResourceRequested)              \
  M(I, AddWebResourceRequestedFilter)            \
  M(I, RemoveWebResourceRequestedFilter)         \
  M(I, add_WindowCloseRequested)                 \
  M(I, remove_WindowCloseRequested)

// Every parameter type of every listed method needs a Spelling, because detail::method takes the
// address of param_types<Pmf> and so instantiates it. A type with no spelling stops the build at
// the primary Spelling template instead of being skipped.
#define CASEMENT_WV2_METHODS_ICoreWebView2_2(M, I) \
  M(I, add_WebResourceResponseReceived)            \
  M(I, remove_WebResourceResponseReceived)         \
  M(I, NavigateWithWebResourceRequest)             \
  M(I, add_DOMContentLoaded)                       \
  M(I, remove_DOMContentLoaded)                    \
  M(I, get_CookieManager)                          \
  M(I, get_Environment)

#define CASEMENT_WV2_METHODS_ICoreWebView2_3(M, I) \
  M(I, TrySuspend)                                 \
  M(I, Resume)                                     \
  M(I, get_IsSuspended)                            \
  M(I, SetVirtualHostNameToFolderMapping)          \
  M(I, ClearVirtualHostNameToFolderMapping)

// Handler types that appear only as parameters are named in CASEMENT_WV2_OPAQUE_INTERFACES. That
// lets their pointers be spelled without giving them method lists or covers.
#define CASEMENT_WV2_METHODS_ICoreWebView2_4(M, I) \
  M(I, add_FrameCreated)                           \
  M(I, remove_FrameCreated)                        \
  M(I, add_DownloadStarting)                       \
  M(I, remove_DownloadStarting)

#define CASEMENT_WV2_METHODS_ICoreWebView2_5(M, I) \
  M(I, add_ClientCertificateRequested)             \
  M(I, remove_ClientCertificateRequested)

// A single name completes this level, since the cover for ICoreWebView2_6 already inherits the
// overrides from ICoreWebView2 through ICoreWebView2_5.
#define CASEMENT_WV2_METHODS_ICoreWebView2_6(M, I) M(I, OpenTaskManagerWindow)

#define CASEMENT_WV2_METHODS_ICoreWebView2_7(M, I) M(I, PrintToPdf)

// Event registrations appear as add/remove pairs of separate entries. Each is its own virtual
// function, so leaving out either half leaves Cover_ICoreWebView2_8 abstract.
#define CASEMENT_WV2_METHODS_ICoreWebView2_8(M, I) \
  M(I, add_IsMutedChanged)                         \
  M(I, remove_IsMutedChanged)                      \
  M(I, get_IsMuted)                                \
  M(I, put_IsMuted)                                \
  M(I, add_IsDocumentPlayingAudioChanged)          \
  M(I, remove_IsDocumentPlayingAudioChanged)       \
  M(I, get_IsDocumentPlayingAudio)

#define CASEMENT_WV2_METHODS_ICoreWebView2_9(M, I) \
  M(I, add_IsDefaultDownloadDialogOpenChanged)     \
  M(I, remove_IsDefaultDownloadDialogOpenChanged)  \
  M(I, get_IsDefaultDownloadDialogOpen)            \
  M(I, OpenDefaultDownloadDialog)                  \
  M(I, CloseDefaultDownloadDialog)                 \
  M(I, get_DefaultDownloadDialogCornerAlignment)   \
  M(I, put_DefaultDownloadDialogCornerAlignment)   \
  M(I, get_DefaultDownloadDialogMargin)            \
  M(I, put_DefaultDownloadDialogMargin)

#define CASEMENT_WV2_METHODS_ICoreWebView2_10(M, I) \
  M(I, add_BasicAuthenticationRequested)            \
  M(I, remove_BasicAuthenticationRequested)

#define CASEMENT_WV2_METHODS_ICoreWebView2_11(M, I) \
  M(I, CallDevToolsProtocolMethodForSession)        \
  M(I, add_ContextMenuRequested)                    \
  M(I, remove_ContextMenuRequested)

#define CASEMENT_WV2_METHODS_ICoreWebView2_12(M, I) \
  M(I, add_StatusBarTextChanged)                    \
  M(I, remove_StatusBarTextChanged)                 \
  M(I, get_StatusBarText)

#define CASEMENT_WV2_METHODS_ICoreWebView2_13(M, I) M(I, get_Profile)

#define CASEMENT_WV2_METHODS_ICoreWebView2_14(M, I) \
  M(I, add_ServerCertificateErrorDetected)          \
  M(I, remove_ServerCertificateErrorDetected)       \
  M(I, ClearServerCertificateErrorActions)

#define CASEMENT_WV2_METHODS_ICoreWebView2_15(M, I) \
  M(I, add_FaviconChanged)                          \
  M(I, remove_FaviconChanged)                       \
  M(I, get_FaviconUri)                              \
  M(I, GetFavicon)

#define CASEMENT_WV2_METHODS_ICoreWebView2_16(M, I) \
  M(I, Print)                                       \
  M(I, ShowPrintUI)                                 \
  M(I, PrintToPdfStream)

#define CASEMENT_WV2_METHODS_ICoreWebView2_17(M, I) M(I, PostSharedBufferToScript)

#define CASEMENT_WV2_METHODS_ICoreWebView2_18(M, I) \
  M(I, add_LaunchingExternalUriScheme)              \
  M(I, remove_LaunchingExternalUriScheme)

#define CASEMENT_WV2_METHODS_ICoreWebView2_19(M, I) \
  M(I, get_MemoryUsageTargetLevel)                  \
  M(I, put_MemoryUsageTargetLevel)

#define CASEMENT_WV2_METHODS_ICoreWebView2_20(M, I) M(I, get_FrameId)

#define CASEMENT_WV2_METHODS_ICoreWebView2_21(M, I) M(I, ExecuteScriptWithResult)

// Last of the chain and so the deepest cover. IUnknown's three methods, plus every list from
// ICoreWebView2 down to this one, must together override everything ICoreWebView2_22 declares.
#define CASEMENT_WV2_METHODS_ICoreWebView2_22(M, I)         \
  M(I, AddWebResourceRequestedFilterWithRequestSourceKinds) \
  M(I, RemoveWebResourceRequestedFilterWithRequestSourceKinds)

// Root of the settings chain. Cover_ICoreWebView2Settings5 reaches all five settings lists through
// its bases, so an omission here is reported for each of the five settings covers.
#define CASEMENT_WV2_METHODS_ICoreWebView2Settings(M, I) \
  M(I, get_IsScriptEnabled)                              \
  M(I, put_IsScriptEnabled)                              \
  M(I, get_IsWebMessageEnabled)                          \
  M(I, put_IsWebMessageEnabled)                          \
  M(I, get_AreDefaultScriptDialogsEnabled)               \
  M(I, put_AreDefaultScriptDialogsEnabled)               \
  M(I, get_IsStatusBarEnabled)                           \
  M(I, put_IsStatusBarEnabled)                           \
  M(I, get_AreDevToolsEnabled)                           \
  M(I, put_AreDevToolsEnabled)                           \
  M(I, get_AreDefaultContextMenusEnabled)                \
  M(I, put_AreDefaultContextMenusEnabled)                \
  M(I, get_AreHostObjectsAllowed)                        \
  M(I, put_AreHostObjectsAllowed)                        \
  M(I, get_IsZoomControlEnabled)                         \
  M(I, put_IsZoomControlEnabled)                         \
  M(I, get_IsBuiltInErrorPageEnabled)                    \
  M(I, put_IsBuiltInErrorPageEnabled)

#define CASEMENT_WV2_METHODS_ICoreWebView2Settings2(M, I) \
  M(I, get_UserAgent)                                     \
  M(I, put_UserAgent)

#define CASEMENT_WV2_METHODS_ICoreWebView2Settings3(M, I) \
  M(I, get_AreBrowserAcceleratorKeysEnabled)              \
  M(I, put_AreBrowserAcceleratorKeysEnabled)

#define CASEMENT_WV2_METHODS_ICoreWebView2Settings4(M, I) \
  M(I, get_IsPasswordAutosaveEnabled)                     \
  M(I, put_IsPasswordAutosaveEnabled)                     \
  M(I, get_IsGeneralAutofillEnabled)                      \
  M(I, put_IsGeneralAutofillEnabled)

#define CASEMENT_WV2_METHODS_ICoreWebView2Settings5(M, I) \
  M(I, get_IsPinchZoomEnabled)                            \
  M(I, put_IsPinchZoomEnabled)

// RemoveHostObjectFromScript also appears under ICoreWebView2. The two are members of unrelated
// interfaces, and detail::method checks each entry against the class that declares it, so they
// never get mixed up.
#define CASEMENT_WV2_METHODS_ICoreWebView2Frame(M, I) \
  M(I, get_Name)                                      \
  M(I, add_NameChanged)                               \
  M(I, remove_NameChanged)                            \
  M(I, AddHostObjectToScriptWithOrigins)              \
  M(I, RemoveHostObjectFromScript)                    \
  M(I, add_Destroyed)                                 \
  M(I, remove_Destroyed)                              \
  M(I, IsDestroyed)

// These names repeat ones under ICoreWebView2 (ExecuteScript, add_NavigationStarting and others).
// &ICoreWebView2Frame2::m resolves within the frame hierarchy, so each entry's slot and parameter
// spellings are those of the frame interface.
#define CASEMENT_WV2_METHODS_ICoreWebView2Frame2(M, I) \
  M(I, add_NavigationStarting)                         \
  M(I, remove_NavigationStarting)                      \
  M(I, add_ContentLoading)                             \
  M(I, remove_ContentLoading)                          \
  M(I, add_NavigationCompleted)                        \
  M(I, remove_NavigationCompleted)                     \
  M(I, add_DOMContentLoaded)                           \
  M(I, remove_DOMContentLoaded)                        \
  M(I, ExecuteScript)                                  \
  M(I, PostWebMessageAsJson)                           \
  M(I, PostWebMessageAsString)                         \
  M(I, add_WebMessageReceived)                         \
  M(I, remove_WebMessageReceived)

#define CASEMENT_WV2_METHODS_ICoreWebView2Frame3(M, I) \
  M(I, add_PermissionRequested)                        \
  M(I, remove_PermissionRequested)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameCreatedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameCreatedEventArgs(M, I) M(I, get_Frame)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameWebMessageReceivedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameNavigationStartingEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameNavigationCompletedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameContentLoadingEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameDOMContentLoadedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameNameChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2FrameDestroyedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebMessageReceivedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebMessageReceivedEventArgs(M, I) \
  M(I, get_Source)                                                          \
  M(I, get_WebMessageAsJson)                                                \
  M(I, TryGetWebMessageAsString)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceRequestedEventHandler(M, I) M(I, Invoke)

// GetDeferral appears under several event-args interfaces. The Class check in detail::method ties
// each occurrence to the interface it is listed under.
#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceRequestedEventArgs(M, I) \
  M(I, get_Request)                                                           \
  M(I, get_Response)                                                          \
  M(I, put_Response)                                                          \
  M(I, GetDeferral)                                                           \
  M(I, get_ResourceContext)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceRequest(M, I) \
  M(I, get_Uri)                                                    \
  M(I, put_Uri)                                                    \
  M(I, get_Method)                                                 \
  M(I, put_Method)                                                 \
  M(I, get_Content)                                                \
  M(I, put_Content)                                                \
  M(I, get_Headers)

// get_Content, put_Content and get_Headers also appear in the request list above, at other
// positions. Each table is built from its own interface's member pointers, so the shared names do
// not affect each other's slots.
#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceResponse(M, I) \
  M(I, get_Content)                                                 \
  M(I, put_Content)                                                 \
  M(I, get_Headers)                                                 \
  M(I, get_StatusCode)                                              \
  M(I, put_StatusCode)                                              \
  M(I, get_ReasonPhrase)                                            \
  M(I, put_ReasonPhrase)

#define CASEMENT_WV2_METHODS_ICoreWebView2HttpRequestHeaders(M, I) \
  M(I, GetHeader)                                                  \
  M(I, GetHeaders)                                                 \
  M(I, Contains)                                                   \
  M(I, SetHeader)                                                  \
  M(I, RemoveHeader)                                               \
  M(I, GetIterator)

// The request and response header lists give Contains, GetHeader, GetHeaders and GetIterator in
// different orders. List order sets only the order of the table; each slot comes from the member
// pointer.
#define CASEMENT_WV2_METHODS_ICoreWebView2HttpResponseHeaders(M, I) \
  M(I, AppendHeader)                                                \
  M(I, Contains)                                                    \
  M(I, GetHeader)                                                   \
  M(I, GetHeaders)                                                  \
  M(I, GetIterator)

// Three entries plus IUnknown's three: Cover_ICoreWebView2HttpHeadersCollectionIterator must
// override exactly these for the abstractness check to pass.
#define CASEMENT_WV2_METHODS_ICoreWebView2HttpHeadersCollectionIterator(M, I) \
  M(I, GetCurrentHeader)                                                      \
  M(I, get_HasCurrentHeader)                                                  \
  M(I, MoveNext)

#define CASEMENT_WV2_METHODS_ICoreWebView2Deferral(M, I) M(I, Complete)

// The macro's parameter list is split across two lines with a backslash. The preprocessor joins
// the lines before parsing, so the macro still takes (M, I) like the others.
#define CASEMENT_WV2_METHODS_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler(M, \
                                                                                              I) \
  M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2ExecuteScriptCompletedHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2NavigationStartingEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2NavigationStartingEventArgs(M, I) \
  M(I, get_Uri)                                                             \
  M(I, get_IsUserInitiated)                                                 \
  M(I, get_IsRedirected)                                                    \
  M(I, get_RequestHeaders)                                                  \
  M(I, get_Cancel)                                                          \
  M(I, put_Cancel)                                                          \
  M(I, get_NavigationId)

#define CASEMENT_WV2_METHODS_ICoreWebView2NavigationCompletedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2NavigationCompletedEventArgs(M, I) \
  M(I, get_IsSuccess)                                                        \
  M(I, get_WebErrorStatus)                                                   \
  M(I, get_NavigationId)

#define CASEMENT_WV2_METHODS_ICoreWebView2ContentLoadingEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2ContentLoadingEventArgs(M, I) \
  M(I, get_IsErrorPage)                                                 \
  M(I, get_NavigationId)

#define CASEMENT_WV2_METHODS_ICoreWebView2SourceChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2SourceChangedEventArgs(M, I) M(I, get_IsNewDocument)

#define CASEMENT_WV2_METHODS_ICoreWebView2HistoryChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2DocumentTitleChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2NewWindowRequestedEventHandler(M, I) M(I, Invoke)

// Whatever pointer types these methods take or fill in must be spelled, either as listed
// interfaces, as opaque interfaces or through an explicit spelling; otherwise the table entry for
// the method does not compile.
#define CASEMENT_WV2_METHODS_ICoreWebView2NewWindowRequestedEventArgs(M, I) \
  M(I, get_Uri)                                                             \
  M(I, put_NewWindow)                                                       \
  M(I, get_NewWindow)                                                       \
  M(I, put_Handled)                                                         \
  M(I, get_Handled)                                                         \
  M(I, get_IsUserInitiated)                                                 \
  M(I, GetDeferral)                                                         \
  M(I, get_WindowFeatures)

// Interfaces the facts file does not describe: used only through QueryInterface, with a
// fallback where the runtime does not answer. The ABI test keeps them out of the checked list
// until the facts describe them, and checks their slots follow their declaration.
#define CASEMENT_WV2_UNDESCRIBED_INTERFACES(X) X(ICoreWebView2WindowFeatures, IUnknown)

// This list feeds the cover and the method table through CASEMENT_WV2_UNDESCRIBED_INTERFACES, so
// the interface is checked for completeness but lands in kUndescribedInterfaces, not kInterfaces.
// Its Spelling comes only from the opaque list, since the undescribed list is never expanded with
// the spelling macro.
#define CASEMENT_WV2_METHODS_ICoreWebView2WindowFeatures(M, I) \
  M(I, get_HasPosition)                                       \
  M(I, get_HasSize)                                           \
  M(I, get_Left)                                              \
  M(I, get_Top)                                               \
  M(I, get_Height)                                            \
  M(I, get_Width)                                             \
  M(I, get_ShouldDisplayMenuBar)                              \
  M(I, get_ShouldDisplayStatus)                               \
  M(I, get_ShouldDisplayToolbar)                              \
  M(I, get_ShouldDisplayScrollBars)

#define CASEMENT_WV2_METHODS_ICoreWebView2PermissionRequestedEventHandler(M, I) M(I, Invoke)

// Root of the permission-args chain. The two lists after it extend this one through the cover
// bases, so a name belongs here only if the first interface itself declares it.
#define CASEMENT_WV2_METHODS_ICoreWebView2PermissionRequestedEventArgs(M, I) \
  M(I, get_Uri)                                                              \
  M(I, get_PermissionKind)                                                   \
  M(I, get_IsUserInitiated)                                                  \
  M(I, get_State)                                                            \
  M(I, put_State)                                                            \
  M(I, GetDeferral)

#define CASEMENT_WV2_METHODS_ICoreWebView2PermissionRequestedEventArgs2(M, I) \
  M(I, get_Handled)                                                           \
  M(I, put_Handled)

#define CASEMENT_WV2_METHODS_ICoreWebView2PermissionRequestedEventArgs3(M, I) \
  M(I, get_SavesInProfile)                                                    \
  M(I, put_SavesInProfile)

#define CASEMENT_WV2_METHODS_ICoreWebView2ProcessFailedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2ProcessFailedEventArgs(M, I) M(I, get_ProcessFailedKind)

#define CASEMENT_WV2_METHODS_ICoreWebView2ScriptDialogOpeningEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2ScriptDialogOpeningEventArgs(M, I) \
  M(I, get_Uri)                                                              \
  M(I, get_Kind)                                                             \
  M(I, get_Message)                                                          \
  M(I, Accept)                                                               \
  M(I, get_DefaultText)                                                      \
  M(I, get_ResultText)                                                       \
  M(I, put_ResultText)                                                       \
  M(I, GetDeferral)

#define CASEMENT_WV2_METHODS_ICoreWebView2ContainsFullScreenElementChangedEventHandler(M, I) \
  M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2WindowCloseRequestedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2AcceleratorKeyPressedEventHandler(M, I) M(I, Invoke)

// Struct parameter types are spelled by name only if they appear in CASEMENT_WV2_STRUCTS. RECT,
// POINT and VARIANT have explicit spellings instead.
#define CASEMENT_WV2_METHODS_ICoreWebView2AcceleratorKeyPressedEventArgs(M, I) \
  M(I, get_KeyEventKind)                                                       \
  M(I, get_VirtualKey)                                                         \
  M(I, get_KeyEventLParam)                                                     \
  M(I, get_PhysicalKeyStatus)                                                  \
  M(I, get_Handled)                                                            \
  M(I, put_Handled)

#define CASEMENT_WV2_METHODS_ICoreWebView2MoveFocusRequestedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2MoveFocusRequestedEventArgs(M, I) \
  M(I, get_Reason)                                                          \
  M(I, get_Handled)                                                         \
  M(I, put_Handled)

#define CASEMENT_WV2_METHODS_ICoreWebView2FocusChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2ZoomFactorChangedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2NewBrowserVersionAvailableEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceResponseReceivedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2DOMContentLoadedEventHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2DOMContentLoadedEventArgs(M, I) M(I, get_NavigationId)

// A cookie manager method that takes or returns ICoreWebView2Cookie or the get-cookies handler
// relies on those names in the opaque list for its parameter spellings.
#define CASEMENT_WV2_METHODS_ICoreWebView2CookieManager(M, I) \
  M(I, CreateCookie)                                          \
  M(I, CopyCookie)                                            \
  M(I, GetCookies)                                            \
  M(I, AddOrUpdateCookie)                                     \
  M(I, DeleteCookie)                                          \
  M(I, DeleteCookies)                                         \
  M(I, DeleteCookiesWithDomainAndPath)                        \
  M(I, DeleteAllCookies)

#define CASEMENT_WV2_METHODS_ICoreWebView2CapturePreviewCompletedHandler(M, I) M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler(M, I) \
  M(I, Invoke)

#define CASEMENT_WV2_METHODS_ICoreWebView2DevToolsProtocolEventReceiver(M, I) \
  M(I, add_DevToolsProtocolEventReceived)                                     \
  M(I, remove_DevToolsProtocolEventReceived)

#define CASEMENT_WV2_METHODS_ICoreWebView2TrySuspendCompletedHandler(M, I) M(I, Invoke)

// The response view differs from ICoreWebView2WebResourceResponse in its method names, and each
// list is checked only against its own interface, so the two cannot stand in for each other.
#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceResponseView(M, I) \
  M(I, get_Headers)                                                     \
  M(I, get_StatusCode)                                                  \
  M(I, get_ReasonPhrase)                                                \
  M(I, GetContent)

#define CASEMENT_WV2_METHODS_ICoreWebView2WebResourceResponseReceivedEventArgs(M, I) \
  M(I, get_Request)                                                                  \
  M(I, get_Response)

#define CASEMENT_WV2_METHODS_ICoreWebView2RasterizationScaleChangedEventHandler(M, I) M(I, Invoke)

// Interfaces only passed around as pointers; named so parameter types can be spelled.
#define CASEMENT_WV2_OPAQUE_INTERFACES(X)                            \
  X(ICoreWebView2Cookie)                                             \
  X(ICoreWebView2DevToolsProtocolEventReceivedEventHandler)          \
  X(ICoreWebView2DownloadStartingEventHandler)                       \
  X(ICoreWebView2GetCookiesCompletedHandler)                         \
  X(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler)  \
  X(ICoreWebView2WindowFeatures)                                     \
  X(ICoreWebView2ClientCertificateRequestedEventHandler)             \
  X(ICoreWebView2PrintSettings)                                      \
  X(ICoreWebView2PrintToPdfCompletedHandler)                         \
  X(ICoreWebView2IsMutedChangedEventHandler)                         \
  X(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler)          \
  X(ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler)     \
  X(ICoreWebView2BasicAuthenticationRequestedEventHandler)           \
  X(ICoreWebView2ContextMenuRequestedEventHandler)                   \
  X(ICoreWebView2StatusBarTextChangedEventHandler)                   \
  X(ICoreWebView2Profile)                                            \
  X(ICoreWebView2ServerCertificateErrorDetectedEventHandler)         \
  X(ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler) \
  X(ICoreWebView2FaviconChangedEventHandler)                         \
  X(ICoreWebView2GetFaviconCompletedHandler)                         \
  X(ICoreWebView2PrintCompletedHandler)                              \
  X(ICoreWebView2PrintToPdfStreamCompletedHandler)                   \
  X(ICoreWebView2SharedBuffer)                                       \
  X(ICoreWebView2LaunchingExternalUriSchemeEventHandler)             \
  X(ICoreWebView2ExecuteScriptWithResultCompletedHandler)            \
  X(ICoreWebView2FramePermissionRequestedEventHandler)

// Enumerations described by webview2-abi.md, with their enumerators.
#define CASEMENT_WV2_ENUMS(X)                  \
  X(COREWEBVIEW2_WEB_RESOURCE_CONTEXT)         \
  X(COREWEBVIEW2_MOVE_FOCUS_REASON)            \
  X(COREWEBVIEW2_KEY_EVENT_KIND)               \
  X(COREWEBVIEW2_PROCESS_FAILED_KIND)          \
  X(COREWEBVIEW2_WEB_ERROR_STATUS)             \
  X(COREWEBVIEW2_BOUNDS_MODE)                  \
  X(COREWEBVIEW2_PERMISSION_KIND)              \
  X(COREWEBVIEW2_PERMISSION_STATE)             \
  X(COREWEBVIEW2_SCRIPT_DIALOG_KIND)           \
  X(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT) \
  X(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)

// Each name becomes an Enumerator holding the name as text and the constant's value cast to long
// long. A misspelt name fails to compile. An enumerator left out is simply absent from
// values_COREWEBVIEW2_WEB_RESOURCE_CONTEXT, because enums, unlike interfaces, have no completeness
// check.
#define CASEMENT_WV2_VALUES_COREWEBVIEW2_WEB_RESOURCE_CONTEXT(V) \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)                       \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)                  \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET)                \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE)                     \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA)                     \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT)                      \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT)                    \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST)          \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH)                     \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK)                \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE)              \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET)                 \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST)                  \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE)           \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING)                      \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT)      \
  V(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_MOVE_FOCUS_REASON(V) \
  V(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)              \
  V(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT)                      \
  V(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_KEY_EVENT_KIND(V) \
  V(COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN)                  \
  V(COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP)                    \
  V(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)           \
  V(COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP)

// Values are read from the constants themselves, not from their position in this list, so
// inserting a name in the middle changes no recorded value.
#define CASEMENT_WV2_VALUES_COREWEBVIEW2_PROCESS_FAILED_KIND(V)     \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)        \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)         \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)   \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED)   \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED)        \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED) \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED)            \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED)   \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED)   \
  V(COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_WEB_ERROR_STATUS(V)                 \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN)                                   \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT)      \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED)                       \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS)        \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED)                       \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID)                    \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE)                        \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT)                                   \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE)        \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED)                        \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET)                          \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED)                              \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)                            \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED)                    \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED)                        \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED)                           \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR)                          \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED) \
  V(COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_BOUNDS_MODE(V) \
  V(COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS)            \
  V(COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_PERMISSION_KIND(V)      \
  V(COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION)             \
  V(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE)                     \
  V(COREWEBVIEW2_PERMISSION_KIND_CAMERA)                         \
  V(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION)                    \
  V(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)                  \
  V(COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS)                  \
  V(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ)                 \
  V(COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS)   \
  V(COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE)                \
  V(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY)                       \
  V(COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS)                    \
  V(COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES) \
  V(COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_PERMISSION_STATE(V) \
  V(COREWEBVIEW2_PERMISSION_STATE_DEFAULT)                   \
  V(COREWEBVIEW2_PERMISSION_STATE_ALLOW)                     \
  V(COREWEBVIEW2_PERMISSION_STATE_DENY)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_SCRIPT_DIALOG_KIND(V) \
  V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT)                     \
  V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM)                   \
  V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT)                    \
  V(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)

#define CASEMENT_WV2_VALUES_COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT(V) \
  V(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG)                       \
  V(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG)

// Recorded values are whatever the constants hold, so combined or flag-style values are stored as
// declared and not assumed to follow list position.
#define CASEMENT_WV2_VALUES_COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS(V) \
  V(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE)                      \
  V(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT)                  \
  V(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER)             \
  V(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER)            \
  V(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)

// Structures passed by value or filled in by the runtime, with their fields.
#define CASEMENT_WV2_STRUCTS(X) \
  X(COREWEBVIEW2_COLOR)         \
  X(COREWEBVIEW2_PHYSICAL_KEY_STATUS)

// Each F(S, f) records f's offset via offsetof, its size and its spelled type, so layout can be
// compared field by field. Fields left out go unnoticed, since structs have no completeness check.
#define CASEMENT_WV2_FIELDS_COREWEBVIEW2_COLOR(F, S) F(S, A) F(S, R) F(S, G) F(S, B)
// Several F entries may share a line; the macro only needs them in sequence, and their order sets
// the order of fields_COREWEBVIEW2_PHYSICAL_KEY_STATUS.
#define CASEMENT_WV2_FIELDS_COREWEBVIEW2_PHYSICAL_KEY_STATUS(F, S) \
  F(S, RepeatCount)                                                \
  F(S, ScanCode) F(S, IsExtendedKey) F(S, IsMenuKeyDown) F(S, WasKeyDown) F(S, IsKeyReleased)

// Loader function pointer types with the export name each is looked up by.
#define CASEMENT_WV2_LOADER_FUNCTIONS(X)                                                           \
  X(CreateCoreWebView2EnvironmentWithOptionsFn, kCreateCoreWebView2EnvironmentWithOptions)         \
  X(GetAvailableCoreWebView2BrowserVersionStringFn, kGetAvailableCoreWebView2BrowserVersionString) \
  X(CompareBrowserVersionsFn, kCompareBrowserVersions)                                             \
  X(CreateCoreWebView2EnvironmentFn, kCreateCoreWebView2Environment)

// The runtime's own exports (its client library), checked against the loader facts.
#define CASEMENT_WV2_RUNTIME_FUNCTIONS(X) \
  X(CreateWebViewEnvironmentWithOptionsInternalFn, kCreateWebViewEnvironmentWithOptionsInternal)

// ---------------------------------------------------------------------------------------------
// Spelling types as text, so our parameter types can be compared with the names the published
// interface uses. Typedefs vanish in C++, so the spellings are of the underlying types (BOOL is
// "int", LPCWSTR is "const wchar_t*"); the test maps the published names the same way. A type
// with no spelling here is a compile error, not a silent pass.

template <class T>
struct Spelling {
  // sizeof(T) depends on T, so this assertion fires only when spell<T> is instantiated for a type
  // without a specialization. The partial and explicit specializations below take precedence
  // whenever they match.
  static_assert(sizeof(T) == 0, "no spelling for this parameter type; add one");
};
// Single entry point for spelling. Each partial specialization calls back into it for its inner
// type, so a multi-level type is spelled one layer at a time.
template <class T>
std::string spell() {
  return Spelling<T>::get();
}
// Peels one pointer level and appends "*". Example: wchar_t** becomes spell<wchar_t*>() + "*",
// then spell<wchar_t>() + "**", giving "wchar_t**".
template <class T>
struct Spelling<T*> {
  static std::string get() { return spell<T>() + "*"; }
};
template <class T>
struct Spelling<const T> {
  // Prefixes const for a const pointee. Example: const wchar_t* takes the pointer case, then this
  // one for const wchar_t, giving "const wchar_t*". Top-level const on a parameter is dropped from
  // the function type, so only pointee const reaches here from param_types.
  static std::string get() { return "const " + spell<T>(); }
};

// A full specialization with fixed text. Being explicit, it beats the T* partial specialization,
// which is why HWND, itself a pointer type, is spelled "HWND" and not as a pointer to its pointee.
#define CASEMENT_WV2_SPELL_AS(T, text)        \
  template <>                                 \
  struct Spelling<T> {                        \
    static std::string get() { return text; } \
  };
// Spells a type by its own token text through the # operator, so the string is exactly what the
// list writes: COREWEBVIEW2_COLOR stays "COREWEBVIEW2_COLOR".
#define CASEMENT_WV2_SPELL(T) CASEMENT_WV2_SPELL_AS(T, #T)
// Adapts the two-argument interface list to CASEMENT_WV2_SPELL by dropping the base.
#define CASEMENT_WV2_SPELL_INTERFACE(I, Base) CASEMENT_WV2_SPELL(I)

// Windows aliases such as HRESULT, ULONG, UINT32 and BOOL resolve to these built-in types, so one
// entry covers every alias of the same type. An added entry for an alias of a type already here
// would redefine the same specialization and fail to compile.
CASEMENT_WV2_SPELL(void)
CASEMENT_WV2_SPELL(bool)
CASEMENT_WV2_SPELL(int)
CASEMENT_WV2_SPELL(unsigned int)
CASEMENT_WV2_SPELL(long)
CASEMENT_WV2_SPELL(unsigned long)
CASEMENT_WV2_SPELL(long long)
CASEMENT_WV2_SPELL(unsigned long long)
CASEMENT_WV2_SPELL(unsigned char)
CASEMENT_WV2_SPELL(double)
CASEMENT_WV2_SPELL(wchar_t)
CASEMENT_WV2_SPELL_AS(HWND, "HWND")
CASEMENT_WV2_SPELL_AS(::RECT, "RECT")
CASEMENT_WV2_SPELL_AS(::POINT, "POINT")
CASEMENT_WV2_SPELL_AS(::VARIANT, "VARIANT")
CASEMENT_WV2_SPELL_AS(::IStream, "IStream")
CASEMENT_WV2_SPELL_AS(::IUnknown, "IUnknown")
CASEMENT_WV2_SPELL(EventRegistrationToken)
CASEMENT_WV2_SPELL(COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
CASEMENT_WV2_SPELL(COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
CASEMENT_WV2_SPELL(COREWEBVIEW2_FAVICON_IMAGE_FORMAT)
CASEMENT_WV2_SPELL(COREWEBVIEW2_PRINT_DIALOG_KIND)
CASEMENT_WV2_SPELL(COREWEBVIEW2_SHARED_BUFFER_ACCESS)
CASEMENT_WV2_SPELL(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
CASEMENT_WV2_INTERFACES(CASEMENT_WV2_SPELL_INTERFACE)
CASEMENT_WV2_OPAQUE_INTERFACES(CASEMENT_WV2_SPELL)
CASEMENT_WV2_ENUMS(CASEMENT_WV2_SPELL)
CASEMENT_WV2_STRUCTS(CASEMENT_WV2_SPELL)

#undef CASEMENT_WV2_SPELL_INTERFACE
#undef CASEMENT_WV2_SPELL
#undef CASEMENT_WV2_SPELL_AS

// ---------------------------------------------------------------------------------------------
// Vtable slots.
//
// Two independent derivations, both from the member function pointer:
//
// dispatch_slot: calls the method through a probe object whose "vtable" is a table where one
//   entry is a thunk that records a hit and every other entry a thunk that records a miss,
//   moving the hit entry along until the call lands on it. The compiler emits exactly the
//   indirect call it emits for the same call in the shell, so the slot found is the one the shell
//   would really call, whatever the ABI's member-pointer encoding. Both thunks have the method's
//   exact signature (this pointer first), so even callee-cleans conventions stay balanced.
//
// encoded_slot: reads the member pointer's bits. In the Itanium C++ ABI (g++ and clang, mingw
//   included) a pointer to a virtual member function is {1 + vtable byte offset, this-adjustment}.
//   It involves no call, so it cross-checks that the probe really went through its table.
//   Returns -1 under any other ABI.

inline constexpr std::size_t kProbeSlots = 128;
// All bits set, so it cannot be mistaken for a probed slot, which is always below kProbeSlots.
inline constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

namespace detail {

// nowhere is the starting state. After the call it separates "no thunk ran" from a miss, and
// dispatch treats it as a call that bypassed the table.
enum class Landed { nowhere, miss, hit };

// Stands in for a COM object. Its first member sits where an object's vtable pointer is read from,
// so a virtual call on it loads its target from the array vtable points at.
struct Probe {
  const void* const* vtable;
  // Written by whichever thunk runs and read back right after each probe call.
  Landed landed;
};

// Instantiated once per method signature, so each thunk's parameters match the method's after the
// this pointer, which arrives as self.
template <class R, class... A>
struct Thunks {
  static R STDMETHODCALLTYPE hit(Probe* self, A...) {
    // Records the hit in the probe that was passed as this, which is how dispatch learns that the
    // call reached the entry it moved.
    self->landed = Landed::hit;
    // A value-initialised result, for example 0 for an HRESULT; dispatch ignores it.
    return R{};
  }
  static R STDMETHODCALLTYPE miss(Probe* self, A...) {
    self->landed = Landed::miss;
    return R{};
  }
};

// Left undefined. A member pointer of another form, such as a const or noexcept method or a
// different calling convention, finds no specialization and fails to compile instead of being
// probed.
template <class Pmf>
struct MemberTraits;
// Class is the class that declares the method, not the interface it was named through, because
// &I::m for an inherited m has the base as its class; detail::method relies on that. Function is
// the plain function type the covers use to declare overrides.
template <class C, class R, class... A>
struct MemberTraits<R (STDMETHODCALLTYPE C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Function = R STDMETHODCALLTYPE(A...);

  // Tries each slot in turn from slot 0. If the method really lives at slot 7, the calls for slots
  // 0 to 6 land on miss and the eighth call lands on hit, so 7 is returned. At most kProbeSlots
  // calls are made.
  static std::size_t dispatch(R (STDMETHODCALLTYPE C::*pmf)(A...)) {
    using Fn = R(STDMETHODCALLTYPE*)(Probe*, A...);
    // Rebuilt for each try; it only has to outlive the single call made with it.
    std::array<const void*, kProbeSlots> vtable;
    for (std::size_t slot = 0; slot < kProbeSlots; ++slot) {
      // Resets every entry to miss so only the current slot can report a hit. Fn{} compiles only
      // if the thunk converts to Fn implicitly, which ties the stored address to the exact probe
      // signature.
      for (auto& entry : vtable) entry = reinterpret_cast<const void*>(Fn{&Thunks<R, A...>::miss});
      // Only this entry points at hit.
      vtable[slot] = reinterpret_cast<const void*>(Fn{&Thunks<R, A...>::hit});
      // landed starts as nowhere so a call that never touches the table can be told apart from a
      // miss.
      Probe probe{vtable.data(), Landed::nowhere};
      // The cast lines the probe's first member up with the place a virtual call on C reads its
      // vtable pointer from.
      C* target = reinterpret_cast<C*>(&probe);
      // Hide where the pointer came from so the call cannot be resolved at compile time.
      __asm__ volatile("" : "+r"(target));
      (target->*pmf)(A{}...);
      // The first hit wins. Because the hit entry moves upward from slot 0, the returned slot is
      // the index the call actually read.
      if (probe.landed == Landed::hit) return slot;
      // Still nowhere means neither thunk ran. Trying further slots could not change that, so the
      // search stops at once.
      if (probe.landed != Landed::miss) return kNoSlot;  // the call bypassed the table
    }
    // Every slot below kProbeSlots reported a miss.
    return kNoSlot;
  }
  // Spells each parameter in declaration order; a method with no parameters besides this yields an
  // empty vector.
  static std::vector<std::string> params() { return {spell<A>()...}; }
};

// Undefined for any other pointer type, so a loader typedef that is not a STDAPICALLTYPE function
// pointer fails to compile.
template <class Fp>
struct FunctionTraits;
template <class R, class... A>
struct FunctionTraits<R(STDAPICALLTYPE*)(A...)> {
  // Loader functions have no member pointer to go through, so their return type is spelled here
  // directly from the function pointer type.
  static std::string result() { return spell<R>(); }
  static std::vector<std::string> params() { return {spell<A>()...}; }
};

}  // namespace detail

// Pmf is a template argument, so each method gets its own function whose address can sit in a
// Method table. The probe runs only when that pointer is called.
template <auto Pmf>
std::size_t dispatch_slot() {
  return detail::MemberTraits<decltype(Pmf)>::dispatch(Pmf);
}

// Makes no call, so it is cheap and independent of the probe. It yields -1 whenever the bits do
// not describe a virtual function reached without a this-adjustment.
template <auto Pmf>
std::ptrdiff_t encoded_slot() {
#if defined(__GXX_ABI_VERSION)
  // The Itanium representation of a member function pointer: two words.
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  };
  // Stops compilation if the member pointer is not exactly two words, since the memcpy below would
  // then read the wrong bytes.
  static_assert(sizeof(Pmf) == sizeof(Rep));
  Rep rep;
  // A non-type template parameter has no address, so a local copy is made to copy from.
  const auto pmf = Pmf;
  // memcpy reinterprets the bits without breaking aliasing rules, which a pointer cast would.
  std::memcpy(&rep, &pmf, sizeof rep);
  // An even ptr is a plain function address, not a vtable offset. A non-zero adj means the call
  // goes through a subobject at an offset, so the offset in ptr would not index the object's first
  // vtable.
  if ((rep.ptr & 1) == 0 || rep.adj != 0) return -1;  // not virtual, or not at the object's start
  // Strips the tag bit and turns the byte offset into a slot. Example on a 64-bit target: slot 3
  // is stored as 1 + 3 * 8 = 25, and (25 - 1) / 8 gives 3.
  return static_cast<std::ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
#else
  // Other compilers have no known encoding here, so no slot is claimed.
  return -1;
#endif
}

// Spells the method's return type. For a method returning HRESULT this gives "long", the
// underlying-type spelling the test also derives from the published name.
template <auto Pmf>
std::string result_type() {
  return spell<typename detail::MemberTraits<decltype(Pmf)>::Result>();
}

// Parameter spellings without the this pointer, in declaration order.
template <auto Pmf>
std::vector<std::string> param_types() {
  return detail::MemberTraits<decltype(Pmf)>::params();
}

// ---------------------------------------------------------------------------------------------
// Completeness. Cover_I<I> overrides, by name, the methods the lists give for I and each of its
// bases (declaring each with the type of the method it overrides). If a list leaves out any
// method of the declaration, Cover_I<I> is still abstract and the static_assert fires; if a list
// names a base that is not the declared one, the name lookups or the assert fail. The overrides
// are declarations only: nothing is ever constructed.

template <class Top>
struct Cover_IUnknown : Top {
  // These three are the base of every cover chain. They are declared and never defined, because
  // covers are only tested for abstractness. REFIID needs no Spelling since these methods never
  // pass through param_types.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**);
  ULONG STDMETHODCALLTYPE AddRef();
  ULONG STDMETHODCALLTYPE Release();
};

// Declares a member named m with the function type of I::m. Being a member of a class derived from
// I, with the same name and parameters, it overrides I::m. The trailing semicolon lets entries
// follow one another inside the class body.
#define CASEMENT_WV2_COVER_METHOD(I, m) typename detail::MemberTraits<decltype(&I::m)>::Function m;
// Each cover derives from its base's cover with the same Top.
// Cover_ICoreWebView2Controller2<ICoreWebView2Controller2> thus inherits the Controller overrides,
// then the IUnknown ones, and finally ICoreWebView2Controller2 itself. The first assertion rejects
// a base that is not an ancestor; the second catches both a missing method and a base that skips a
// level, since that level's methods stay unoverridden.
#define CASEMENT_WV2_COVER(I, Base)                                     \
  template <class Top>                                                  \
  struct Cover_##I : Cover_##Base<Top> {                                \
    CASEMENT_WV2_METHODS_##I(CASEMENT_WV2_COVER_METHOD, I)              \
  };                                                                    \
  static_assert(std::is_base_of_v<Base, I> && !std::is_same_v<Base, I>, \
                #I " does not derive from " #Base);                     \
  static_assert(!std::is_abstract_v<Cover_##I<I>>,                      \
                "the method lists for " #I " and its bases miss a declared method");
// Expanded in list order. A derived interface placed before its base would name a Cover_ template
// not yet declared and fail to compile.
CASEMENT_WV2_INTERFACES(CASEMENT_WV2_COVER)
CASEMENT_WV2_UNDESCRIBED_INTERFACES(CASEMENT_WV2_COVER)
#undef CASEMENT_WV2_COVER
#undef CASEMENT_WV2_COVER_METHOD

// ---------------------------------------------------------------------------------------------
// The tables.

struct Method {
  // Method name as written in its list, produced by #m.
  const char* name;
  // Runs the probe when called and returns kNoSlot if no entry is hit.
  std::size_t (*dispatch_slot)();
  // Returns -1 off the Itanium ABI, or when the pointer is not virtual at offset zero.
  std::ptrdiff_t (*encoded_slot)();
  std::string (*result_type)();
  // Spellings are built afresh on every call; the table holds only the functions that build them.
  std::vector<std::string> (*param_types)();
};

struct Interface {
  const char* name;
  const GUID* iid;
  // Base name as text exactly as the list gives it. Inherited methods are reached by finding that
  // name in kInterfaces; IUnknown has no entry there.
  const char* base;
  // Only the interface's own methods, in list order.
  std::span<const Method> methods;
};

struct Enumerator {
  const char* name;
  // Cast to long long so enums with different underlying types share one field.
  long long value;
};

struct Enum {
  const char* name;
  // sizeof the enum type itself, so its storage size can be compared, not just its values.
  std::size_t size;
  std::span<const Enumerator> values;
};

struct Field {
  const char* name;
  // Byte offset from offsetof.
  std::size_t offset;
  std::size_t size;
  // Built lazily from spell<decltype(S::f)>, the same spelling rules parameters use.
  std::string (*type)();
};

struct Struct {
  const char* name;
  // sizeof the whole struct, which also covers trailing padding that no field accounts for.
  std::size_t size;
  std::span<const Field> fields;
};

struct LoaderFunction {
  // The export-name constant given beside the typedef in the list, not the typedef's own name.
  const char* export_name;
  std::string (*result_type)();
  std::vector<std::string> (*param_types)();
};

namespace detail {

// Methods must be listed under the interface that declares them; otherwise the slot would be
// compared against the wrong interface's list.
template <class I, auto Pmf>
constexpr Method method(const char* name) {
  // Example: listing get_Settings under ICoreWebView2_2 compiles &ICoreWebView2_2::get_Settings,
  // whose type names ICoreWebView2 as its class, so this assertion fires.
  static_assert(std::is_same_v<typename MemberTraits<decltype(Pmf)>::Class, I>,
                "method listed under an interface that does not declare it");
  // Taking these addresses instantiates every per-method template, so a parameter type without a
  // Spelling fails here at compile time, even though nothing runs until a test calls through the
  // table.
  return {name, &dispatch_slot<Pmf>, &encoded_slot<Pmf>, &result_type<Pmf>, &param_types<Pmf>};
}

// The trailing comma lets a whole list expand straight into an array initialiser.
#define CASEMENT_WV2_METHOD(I, m) method<I, &I::m>(#m),
// One array per interface, in list order, holding only its own methods.
#define CASEMENT_WV2_METHOD_TABLE(I, Base) \
  inline constexpr Method methods_##I[] = {CASEMENT_WV2_METHODS_##I(CASEMENT_WV2_METHOD, I)};
// Undescribed interfaces get tables too, so kUndescribedInterfaces can point at them.
CASEMENT_WV2_INTERFACES(CASEMENT_WV2_METHOD_TABLE)
CASEMENT_WV2_UNDESCRIBED_INTERFACES(CASEMENT_WV2_METHOD_TABLE)
#undef CASEMENT_WV2_METHOD_TABLE
#undef CASEMENT_WV2_METHOD

#define CASEMENT_WV2_ENUMERATOR(e) Enumerator{#e, static_cast<long long>(e)},
#define CASEMENT_WV2_ENUM_TABLE(E) \
  inline constexpr Enumerator values_##E[] = {CASEMENT_WV2_VALUES_##E(CASEMENT_WV2_ENUMERATOR)};
CASEMENT_WV2_ENUMS(CASEMENT_WV2_ENUM_TABLE)
#undef CASEMENT_WV2_ENUM_TABLE
#undef CASEMENT_WV2_ENUMERATOR

#define CASEMENT_WV2_FIELD(S, f) Field{#f, offsetof(S, f), sizeof(S::f), &spell<decltype(S::f)>},
#define CASEMENT_WV2_STRUCT_TABLE(S) \
  inline constexpr Field fields_##S[] = {CASEMENT_WV2_FIELDS_##S(CASEMENT_WV2_FIELD, S)};
CASEMENT_WV2_STRUCTS(CASEMENT_WV2_STRUCT_TABLE)
#undef CASEMENT_WV2_STRUCT_TABLE
#undef CASEMENT_WV2_FIELD

}  // namespace detail

// Base becomes text only; the base's own entry, if it has one, is found by that name.
#define CASEMENT_WV2_INTERFACE_ENTRY(I, Base) \
  Interface{#I, &iid_of<I>(), #Base, detail::methods_##I},
// Same order as the list, so each base's entry comes before the entries of interfaces built on it.
inline constexpr Interface kInterfaces[] = {CASEMENT_WV2_INTERFACES(CASEMENT_WV2_INTERFACE_ENTRY)};
inline constexpr Interface kUndescribedInterfaces[] = {
    CASEMENT_WV2_UNDESCRIBED_INTERFACES(CASEMENT_WV2_INTERFACE_ENTRY)};
#undef CASEMENT_WV2_INTERFACE_ENTRY

// values_E is a complete array, so the span covers every enumerator listed for E.
#define CASEMENT_WV2_ENUM_ENTRY(E) Enum{#E, sizeof(E), detail::values_##E},
inline constexpr Enum kEnums[] = {CASEMENT_WV2_ENUMS(CASEMENT_WV2_ENUM_ENTRY)};
#undef CASEMENT_WV2_ENUM_ENTRY

#define CASEMENT_WV2_STRUCT_ENTRY(S) Struct{#S, sizeof(S), detail::fields_##S},
// One entry per listed struct, each holding its total size and the field table built above.
inline constexpr Struct kStructs[] = {CASEMENT_WV2_STRUCTS(CASEMENT_WV2_STRUCT_ENTRY)};
#undef CASEMENT_WV2_STRUCT_ENTRY

// Only types are reflected here: result and params come from the function pointer typedef, and
// name is the export-name constant given beside it.
#define CASEMENT_WV2_LOADER_ENTRY(Fn, name) \
  LoaderFunction{name, &detail::FunctionTraits<Fn>::result, &detail::FunctionTraits<Fn>::params},
inline constexpr LoaderFunction kLoaderFunctions[] = {
    CASEMENT_WV2_LOADER_FUNCTIONS(CASEMENT_WV2_LOADER_ENTRY)};
// Uses the same record as the loader functions, so the runtime's export spellings can be compared
// with theirs string for string.
inline constexpr LoaderFunction kRuntimeFunctions[] = {
    CASEMENT_WV2_RUNTIME_FUNCTIONS(CASEMENT_WV2_LOADER_ENTRY)};
#undef CASEMENT_WV2_LOADER_ENTRY

}  // namespace casement::wv2::reflect
