// Our own declarations of the WebView2 COM interfaces the shell calls or implements.
//
// The runtime is reached only through these vtables, so each interface's IID, base and method
// order must match the published binary interface exactly; tests/win32/webview2_abi_test.cpp
// checks them against shared/platform/webview2-abi.md. Everything lives in casement::wv2 so
// nothing here can clash with names from the mingw-w64 headers.
#pragma once

#include <windows.h>

#include <oaidl.h>   // VARIANT
#include <objidl.h>  // IStream
#include <unknwn.h>  // IUnknown

namespace casement::wv2 {

// Every interface, declared up front because the methods refer to one another. Those from
// ICoreWebView2Cookie on are only ever passed around as pointers by methods we declare; we never
// call them.
struct ICoreWebView2Environment;
struct ICoreWebView2Environment2;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2Controller;
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller3;
struct ICoreWebView2Controller4;
// Declared ahead of its definition because ICoreWebView2Controller::get_CoreWebView2 returns it
// and many event handlers take it as their sender before the interface itself is defined. The
// order of these forward declarations has no effect on any vtable; only the order of methods
// inside each definition does.
struct ICoreWebView2;
struct ICoreWebView2_2;
struct ICoreWebView2_3;
struct ICoreWebView2_4;
struct ICoreWebView2_5;
struct ICoreWebView2_6;
struct ICoreWebView2_7;
struct ICoreWebView2_8;
struct ICoreWebView2_9;
struct ICoreWebView2_10;
struct ICoreWebView2_11;
struct ICoreWebView2_12;
struct ICoreWebView2_13;
struct ICoreWebView2_14;
struct ICoreWebView2_15;
struct ICoreWebView2_16;
struct ICoreWebView2_17;
struct ICoreWebView2_18;
struct ICoreWebView2_19;
struct ICoreWebView2_20;
struct ICoreWebView2_21;
struct ICoreWebView2_22;
// Settings are reached through ICoreWebView2::get_Settings. The numbered Settings interfaces come
// from that pointer by QueryInterface with their own IIDs, never by a cast, because an object that
// does not implement a later version answers E_NOINTERFACE rather than exposing slots it lacks.
struct ICoreWebView2Settings;
struct ICoreWebView2Settings2;
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings4;
struct ICoreWebView2Settings5;
// Frames reach the shell only through ICoreWebView2FrameCreatedEventArgs::get_Frame, and the later
// Frame versions are asked for from that pointer by QueryInterface.
struct ICoreWebView2Frame;
struct ICoreWebView2Frame2;
struct ICoreWebView2Frame3;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2FrameCreatedEventArgs;
struct ICoreWebView2FrameWebMessageReceivedEventHandler;
struct ICoreWebView2FrameNavigationStartingEventHandler;
struct ICoreWebView2FrameNavigationCompletedEventHandler;
struct ICoreWebView2FrameContentLoadingEventHandler;
struct ICoreWebView2FrameDOMContentLoadedEventHandler;
struct ICoreWebView2FrameNameChangedEventHandler;
struct ICoreWebView2FrameDestroyedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2Deferral;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2SourceChangedEventArgs;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs2;
struct ICoreWebView2PermissionRequestedEventArgs3;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventArgs;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2DOMContentLoadedEventArgs;
struct ICoreWebView2CookieManager;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2WebResourceResponseView;
struct ICoreWebView2WebResourceResponseReceivedEventArgs;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
// A type declared here but never defined below stays incomplete. Pointers to it can be stored,
// passed and compared, but the compiler rejects any member call, sizeof, or iid_of on it, so no
// slot of such an interface can be reached by mistake.
struct ICoreWebView2Cookie;
struct ICoreWebView2DevToolsProtocolEventReceivedEventHandler;
struct ICoreWebView2DownloadStartingEventHandler;
struct ICoreWebView2GetCookiesCompletedHandler;
struct ICoreWebView2WebResourceResponseViewGetContentCompletedHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;
struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler;
struct ICoreWebView2BasicAuthenticationRequestedEventHandler;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2StatusBarTextChangedEventHandler;
struct ICoreWebView2Profile;
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler;
struct ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler;
struct ICoreWebView2FaviconChangedEventHandler;
struct ICoreWebView2GetFaviconCompletedHandler;
struct ICoreWebView2PrintCompletedHandler;
struct ICoreWebView2PrintToPdfStreamCompletedHandler;
struct ICoreWebView2SharedBuffer;
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler;
struct ICoreWebView2ExecuteScriptWithResultCompletedHandler;
struct ICoreWebView2FramePermissionRequestedEventHandler;

// Handle returned by every add_* event method and passed back to the matching remove_*.
struct EventRegistrationToken {
  // An opaque 64-bit value: kept exactly as add_* wrote it and handed back by value, never
  // interpreted. __int64 fixes its size at 8 bytes on both x86 and x64, so every remove_* call
  // passes the same argument size the runtime expects. A token belongs to the object and event
  // that produced it, so it must go back to that same object.
  __int64 value;
};

// Enumerations are 32-bit, as in the published interface definition.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {
  // ALL (0) matches every resource context, so a filter added with the uri "*" and ALL hands the
  // shell every request its sender rules allow. The values run without gaps from 0 to OTHER = 16,
  // and get_ResourceContext on the event arguments reports one of them for each matched request.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
  // OTHER is the last value at 16; because the enum's type is a fixed int, a larger value written
  // by a newer runtime is still a valid value of this type and must be tolerated by any switch
  // over it.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Both the argument of ICoreWebView2Controller::MoveFocus and what
// ICoreWebView2MoveFocusRequestedEventArgs::get_Reason reports, so the host and the runtime use
// the same three values in both directions.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Reported by ICoreWebView2AcceleratorKeyPressedEventArgs::get_KeyEventKind. The SYSTEM_ kinds (2,
// 3) pair with the plain ones (0, 1) the way Win32's WM_SYSKEYDOWN and WM_SYSKEYUP pair with
// WM_KEYDOWN and WM_KEYUP, so a handler that tests only KEY_DOWN skips key presses that arrive as
// system keys.
enum COREWEBVIEW2_KEY_EVENT_KIND : int {
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN = 0,
  COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP = 1,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN = 2,
  COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP = 3,
};

// Reported by ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind. The enum's fixed int
// type means any 32-bit value the runtime writes through the out pointer is a legal value of this
// type, so a switch over it needs a default branch for kinds past UNKNOWN_PROCESS_EXITED = 9.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Read through ICoreWebView2NavigationCompletedEventArgs::get_WebErrorStatus alongside
// get_IsSuccess; it explains a navigation whose IsSuccess is FALSE. UNKNOWN is 0, so a variable
// zero-initialised before a getter that fails still reads as UNKNOWN rather than as a specific
// error.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

// Read and set through ICoreWebView2Controller3::get_BoundsMode and put_BoundsMode. With
// USE_RAW_PIXELS (0) the RECT passed to put_Bounds is taken as physical pixels; with
// USE_RASTERIZATION_SCALE (1) it is multiplied by the rasterization scale, so at a scale of 1.5 a
// rect 400 units wide covers 600 pixels.
enum COREWEBVIEW2_BOUNDS_MODE : int {
  COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS = 0,
  COREWEBVIEW2_BOUNDS_MODE_USE_RASTERIZATION_SCALE = 1,
};

// Reported by ICoreWebView2PermissionRequestedEventArgs::get_PermissionKind, with values 0 to 12
// and no gaps. UNKNOWN_PERMISSION is 0, the same value a zeroed variable holds, so a handler that
// treats unrecognised kinds one way treats a kind left unwritten by a failed getter the same way.
enum COREWEBVIEW2_PERMISSION_KIND : int {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
  COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS = 7,
  COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE = 8,
  COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY = 9,
  COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS = 10,
  COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES = 11,
  COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT = 12,
};

// Read and written through get_State and put_State on the permission event arguments. ALLOW and
// DENY answer the request; DEFAULT is 0, so a state that was only zero-initialised and never
// chosen leaves the decision where it would have been without the handler.
enum COREWEBVIEW2_PERMISSION_STATE : int {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// Reported by ICoreWebView2ScriptDialogOpeningEventArgs::get_Kind. Only PROMPT has a text answer,
// so DefaultText and ResultText on the arguments matter for that kind; the other kinds are
// answered by whether Accept() is called.
enum COREWEBVIEW2_SCRIPT_DIALOG_KIND : int {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT = 0,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM = 1,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT = 2,
  COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD = 3,
};

// Chooses the encoding CapturePreview writes into the caller's IStream: 0 for PNG, 1 for JPEG. It
// is passed by value as a 32-bit int like every enum here.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0,
  COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG = 1,
};

// Used only by ICoreWebView2_3::SetVirtualHostNameToFolderMapping. webview2-abi.md does not list
// it, so these values (from Microsoft's interface documentation) are not checked by the ABI test.
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : int {
  // The third argument of SetVirtualHostNameToFolderMapping. The values are not ordered by how
  // much they permit: DENY is 0 and DENY_CORS is 2 with ALLOW between them, so comparisons such as
  // "at least ALLOW" are meaningless.
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY = 0,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW = 1,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS = 2,
};

// Which kinds of sender a resource filter covers (a bit mask). The two-argument filter of the
// first interface covers the top document and same-origin frames only.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : unsigned int {
  // NONE (0) covers no sender. Each named kind is one bit (1, 2, 4), so kinds combine by OR:
  // DOCUMENT | SERVICE_WORKER = 1 | 4 = 5. The OR of two unscoped enumerators yields an unsigned
  // int, not this enum, so the combined value needs a static_cast back before it can be passed to
  // the WithRequestSourceKinds methods.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 1,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 2,
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 4,
  // ALL sets all 32 bits, so it covers the three listed kinds and every bit not named here.
  // 0xFFFFFFFF does not fit in int, which is why this enum alone uses unsigned int as its
  // underlying type; its size is still 32 bits, matching the other enums.
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFFu,
};

// Parameter types of methods the shell never calls: declared for their 32-bit size only, with no
// enumerators, so that no value here can be wrong.
enum COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT : int {};
// An enum with a fixed underlying type can hold every value of that type even without enumerators,
// so a value read back from a getter such as get_MemoryUsageTargetLevel is kept without loss;
// producing one to pass in takes a static_cast from an integer.
enum COREWEBVIEW2_FAVICON_IMAGE_FORMAT : int {};
enum COREWEBVIEW2_PRINT_DIALOG_KIND : int {};
enum COREWEBVIEW2_SHARED_BUFFER_ACCESS : int {};
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : int {};

// Passed by value to put_DefaultBackgroundColor as four bytes in the declared order A, R, G, B,
// with no padding. Opaque white is {255, 255, 255, 255}; an A of 0 asks for a transparent
// background. Win32's COLORREF has no alpha and keeps red in its low byte, so converting one takes
// GetRValue, GetGValue and GetBValue rather than reinterpreting its bits.
struct COREWEBVIEW2_COLOR {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// Filled by ICoreWebView2AcceleratorKeyPressedEventArgs::get_PhysicalKeyStatus. Two UINT32s and
// four 32-bit BOOLs make 24 bytes with no padding. The BOOL fields must stay BOOL: a one-byte bool
// would shift every later field and the runtime would write past the struct. The fields name the
// parts of a key message's lParam: repeat count, scan code, extended-key, context (Alt) and
// previous and transition state.
struct COREWEBVIEW2_PHYSICAL_KEY_STATUS {
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  BOOL IsMenuKeyDown;
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// Interfaces, each preceded by its IID. Methods are in vtable order, and every interface lists all
// of its methods, not just the ones we call, so a later addition cannot silently reuse a slot.

// Environment: one per user-data folder; creates controllers and synthetic responses.
inline constexpr GUID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Slots 0 to 2 belong to IUnknown (QueryInterface, AddRef, Release), so the five methods here take
// slots 3 to 7, with CreateCoreWebView2Controller at 3. Controller creation is asynchronous: the
// call returns an HRESULT at once and the controller itself arrives later through the handler's
// Invoke.
struct ICoreWebView2Environment : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds a response object the shell can pass to
  // ICoreWebView2WebResourceRequestedEventArgs::put_Response. content is the body stream,
  // statusCode and reasonPhrase form the status line (for example 200 and "OK"), and every header
  // travels together in the single headers string. Under COM rules the object written to *response
  // carries a reference the caller must release once it has been handed over.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) = 0;
  // The runtime allocates *versionInfo; by COM convention the caller frees it with CoTaskMemFree
  // after use.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // The add/remove pair follows the pattern of every event below: add_ writes a token through its
  // out pointer, and the same token later passed by value to remove_ unregisters the handler.
  virtual HRESULT STDMETHODCALLTYPE
  add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2Environment2 = {
    0x41f3632b, 0x5ef4, 0x404f, {0xad, 0x82, 0x2d, 0x60, 0x6c, 0x5a, 0x9a, 0x21}};
// Appends one slot, number 8, after the base's five. It is obtained by QueryInterface on the
// environment with IID_ICoreWebView2Environment2; a runtime that lacks it returns E_NOINTERFACE
// and leaves the out pointer null, so callers must check before using it.
struct ICoreWebView2Environment2 : public ICoreWebView2Environment {
  // Builds a request object for ICoreWebView2_2::NavigateWithWebResourceRequest: uri and Method
  // give the target and verb, postData an optional body stream, and Headers all headers in one
  // string. The parameter capitalisation differs from the base's methods, but only types and order
  // affect the binary interface.
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceRequest(LPCWSTR uri, LPCWSTR Method, IStream* postData, LPCWSTR Headers,
                           ICoreWebView2WebResourceRequest** value) = 0;
};

// Implemented by the shell; the runtime reads the getters while creating the environment.
// Unset texts must come back as empty strings, never null.
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
// Implemented by the shell, so its QueryInterface must answer IID_IUnknown and this IID, and its
// reference count must keep it alive until the runtime releases it, since environment creation
// finishes asynchronously. Each get_ hands out a string the runtime frees, so the implementation
// must allocate it with CoTaskMemAlloc, including an empty string.
struct ICoreWebView2EnvironmentOptions : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  // BOOL here is the 32-bit Win32 type; the implementation writes TRUE or FALSE through the
  // pointer, not a C++ bool.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Completion handlers for environment and controller creation, implemented by the shell.
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// Invoke receives errorCode and the new environment; result is to be used only when errorCode
// succeeds. result is an in-parameter: the runtime keeps its own reference and releases it after
// Invoke returns, so an implementation that keeps the environment must AddRef it, or
// QueryInterface for a later version, during the call.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// Same contract as the environment handler: check errorCode before touching result, and AddRef or
// QueryInterface the controller during Invoke to keep it past the call.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

// Controller: the hosting side of a web view (bounds, visibility, focus, zoom).
inline constexpr GUID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// The twenty-three methods take slots 3 to 25, so ICoreWebView2Controller2's first method sits at
// slot 26. The controller owns placement within the parent window given to
// CreateCoreWebView2Controller; the web view for navigation comes from get_CoreWebView2.
struct ICoreWebView2Controller : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // RECT travels by value as four LONGs (left, top, right, bottom), 16 bytes, so the width is
  // right - left: {0, 0, 800, 600} sizes the view to 800 by 600 in the units the Controller3
  // bounds mode selects.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(
      ICoreWebView2MoveFocusRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(
      ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  // get_ParentWindow and put_ParentWindow read and change the window that hosts the view; after
  // moving it to another parent, the bounds are interpreted against the new parent.
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // The bounds are relative to the parent, so moving the parent window leaves them unchanged; this
  // call tells the runtime about such a move so it can update positions that depend on screen
  // location.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Returns the base ICoreWebView2. Later versions such as ICoreWebView2_22 come from that pointer
  // by QueryInterface with their own IIDs, never by a cast, since the object behind it may
  // implement fewer slots.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

inline constexpr GUID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Appends slots 26 and 27 to the controller; the colour is passed by value as the four-byte
// COREWEBVIEW2_COLOR.
struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

inline constexpr GUID IID_ICoreWebView2Controller3 = {
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
// Appends slots 28 to 35: rasterization scale, monitor scale detection, its change event and the
// bounds mode that decides how put_Bounds is read.
struct ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
  virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* boundsMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE boundsMode) = 0;
};

inline constexpr GUID IID_ICoreWebView2Controller4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
// Appends slots 36 and 37 after Controller3.
struct ICoreWebView2Controller4 : public ICoreWebView2Controller3 {
  virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

// The web view itself: navigation, scripts, messages, resource interception.
inline constexpr GUID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// Its fifty-eight methods take slots 3 to 60, ending with remove_WindowCloseRequested at 60, so
// ICoreWebView2_2's first method is slot 61. Leaving out any method here would shift every later
// slot of every numbered version by one and send calls into the wrong runtime method.
struct ICoreWebView2 : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Navigate loads a URI and NavigateToString loads the given HTML directly; either reports its
  // progress through the NavigationStarting, ContentLoading and NavigationCompleted events
  // registered below, tied together by their navigation id.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
      ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
      ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
      ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // The frame navigation events reuse the same handler types as the top-level ones, so one
  // implementation can serve both; the sender is still the web view, not the frame.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                               EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Adds a script that runs in each new document; the handler's Invoke receives an id string, and
  // passing that id to RemoveScriptToExecuteOnDocumentCreated takes the script off again. The id
  // arrives only through the handler, so removal cannot happen before Invoke has run.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs the script in the current document; the handler's Invoke gets an HRESULT and the result
  // encoded as JSON text.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat, IStream* imageStream,
                 ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // PostWebMessageAsJson sends a JSON value that reaches the page as data; PostWebMessageAsString
  // sends plain text. Messages from the page come back through add_WebMessageReceived.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR parametersAsJson,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
      LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  // The object goes in as a VARIANT so it can carry an IDispatch; whether pages may use host
  // objects at all is controlled by put_AreHostObjectsAllowed on the settings.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  // Registering the handler alone delivers nothing: only requests matching a filter added with
  // AddWebResourceRequestedFilter reach it. A filter is a (uri pattern, context) pair, and
  // RemoveWebResourceRequestedFilter must be given the same pair to take it away.
  virtual HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2_2 = {
    0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
// Appends slots 61 to 67. get_Environment returns the environment from a web view, so a resource
// handler can reach CreateWebResourceResponse without keeping its own environment pointer.
struct ICoreWebView2_2 : public ICoreWebView2 {
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(
      ICoreWebView2DOMContentLoadedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

inline constexpr GUID IID_ICoreWebView2_3 = {
    0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
// Appends slots 68 to 72. SetVirtualHostNameToFolderMapping serves files from folderPath for
// requests to hostName, with accessKind deciding access; ClearVirtualHostNameToFolderMapping
// removes a mapping by the same host name.
struct ICoreWebView2_3 : public ICoreWebView2_2 {
  virtual HRESULT STDMETHODCALLTYPE
  TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

inline constexpr GUID IID_ICoreWebView2_4 = {
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
// Appends slots 73 to 76. add_FrameCreated is the way to frames: its arguments carry each new
// ICoreWebView2Frame.
struct ICoreWebView2_4 : public ICoreWebView2_3 {
  virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(
      ICoreWebView2FrameCreatedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
      ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};

// Later versions of the web view, each adding to the one before. The shell calls only the
// request-source-kinds filter of the last; the rest are here so that a version's slots are
// complete.
inline constexpr GUID IID_ICoreWebView2_5 = {
    0xbedb11b8, 0xd63c, 0x11eb, {0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
// Appends slots 77 and 78. Counting on in the same way, ICoreWebView2_6 through ICoreWebView2_21
// add 1, 1, 7, 9, 2, 3, 3, 1, 3, 4, 3, 1, 2, 2, 1 and 1 methods, ending at slot 122.
struct ICoreWebView2_5 : public ICoreWebView2_4 {
  virtual HRESULT STDMETHODCALLTYPE
  add_ClientCertificateRequested(ICoreWebView2ClientCertificateRequestedEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2_6 = {
    0x499aadac, 0xd92c, 0x4589, {0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16, 0x77, 0x95}};
struct ICoreWebView2_6 : public ICoreWebView2_5 {
  virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};

inline constexpr GUID IID_ICoreWebView2_7 = {
    0x79c24d83, 0x09a3, 0x45ae, {0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5, 0x87, 0x40}};
struct ICoreWebView2_7 : public ICoreWebView2_6 {
  virtual HRESULT STDMETHODCALLTYPE
  PrintToPdf(LPCWSTR ResultFilePath, ICoreWebView2PrintSettings* printSettings,
             ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};

inline constexpr GUID IID_ICoreWebView2_8 = {
    0xe9632730, 0x6e1e, 0x43ab, {0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62, 0xe0, 0x94}};
struct ICoreWebView2_8 : public ICoreWebView2_7 {
  virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(
      ICoreWebView2IsMutedChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_9 = {
    0x4d7b2eab, 0x9fdc, 0x468d, {0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e, 0xd6, 0x51}};
struct ICoreWebView2_9 : public ICoreWebView2_8 {
  virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
      ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(
      COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_10 = {
    0xb1690564, 0x6f5a, 0x4983, {0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f, 0xec, 0xdb}};
struct ICoreWebView2_10 : public ICoreWebView2_9 {
  virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
      ICoreWebView2BasicAuthenticationRequestedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_BasicAuthenticationRequested(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2_11 = {
    0x0be78e56, 0xc193, 0x4051, {0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0, 0x8b, 0xdb}};
struct ICoreWebView2_11 : public ICoreWebView2_10 {
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
      LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2_12 = {
    0x35d69927, 0xbcfa, 0x4566, {0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15, 0x4c, 0xac}};
struct ICoreWebView2_12 : public ICoreWebView2_11 {
  virtual HRESULT STDMETHODCALLTYPE
  add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_13 = {
    0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
struct ICoreWebView2_13 : public ICoreWebView2_12 {
  virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_14 = {
    0x6daa4f10, 0x4a90, 0x4753, {0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53, 0x41, 0x65}};
struct ICoreWebView2_14 : public ICoreWebView2_13 {
  virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
      ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* handler) = 0;
};

inline constexpr GUID IID_ICoreWebView2_15 = {
    0x517b2d1d, 0x7dae, 0x4a66, {0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb, 0x95, 0x18}};
struct ICoreWebView2_15 : public ICoreWebView2_14 {
  virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(
      ICoreWebView2FaviconChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT format,
             ICoreWebView2GetFaviconCompletedHandler* completedHandler) = 0;
};

inline constexpr GUID IID_ICoreWebView2_16 = {
    0x0eb34dc9, 0x9f91, 0x41e1, {0x86, 0x39, 0x95, 0xcd, 0x59, 0x43, 0x90, 0x6b}};
struct ICoreWebView2_16 : public ICoreWebView2_15 {
  virtual HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* printSettings,
                                          ICoreWebView2PrintCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND printDialogKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  PrintToPdfStream(ICoreWebView2PrintSettings* printSettings,
                   ICoreWebView2PrintToPdfStreamCompletedHandler* handler) = 0;
};

inline constexpr GUID IID_ICoreWebView2_17 = {
    0x702e75d4, 0xfd44, 0x434d, {0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a}};
struct ICoreWebView2_17 : public ICoreWebView2_16 {
  virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(
      ICoreWebView2SharedBuffer* sharedBuffer, COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
      LPCWSTR additionalDataAsJson) = 0;
};

inline constexpr GUID IID_ICoreWebView2_18 = {
    0x7a626017, 0x28be, 0x49b2, {0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52, 0x2d, 0x90}};
struct ICoreWebView2_18 : public ICoreWebView2_17 {
  virtual HRESULT STDMETHODCALLTYPE
  add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2_19 = {
    0x6921f954, 0x79b0, 0x437f, {0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89, 0x7c, 0x68}};
struct ICoreWebView2_19 : public ICoreWebView2_18 {
  virtual HRESULT STDMETHODCALLTYPE
  get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_20 = {
    0xb4bc1926, 0x7305, 0x11ee, {0xb9, 0x62, 0x02, 0x42, 0xac, 0x12, 0x00, 0x02}};
struct ICoreWebView2_20 : public ICoreWebView2_19 {
  virtual HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2_21 = {
    0xc4980dea, 0x587b, 0x43b9, {0x81, 0x43, 0x3e, 0xf3, 0xbf, 0x55, 0x2d, 0x95}};
struct ICoreWebView2_21 : public ICoreWebView2_20 {
  virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(
      LPCWSTR javaScript, ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) = 0;
};

inline constexpr GUID IID_ICoreWebView2_22 = {
    0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
// Its first method sits at slot 123: 61 slots up to the end of ICoreWebView2 plus the 62 added by
// ICoreWebView2_2 through ICoreWebView2_21. A runtime that does not answer IID_ICoreWebView2_22
// fails QueryInterface, leaving only the two-argument filter of the first interface.
struct ICoreWebView2_22 : public ICoreWebView2_21 {
  // The filter is the triple of uri pattern, context and a bit mask of request source kinds; the
  // matching remove must be given the same three values. With
  // COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL the filter reaches all senders, not only
  // the ones the two-argument filter covers.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT ResourceContext,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

// Per-web-view settings. Zoom control and default context menus are in the first interface,
// browser accelerator keys in ICoreWebView2Settings3, pinch zoom in ICoreWebView2Settings5.
inline constexpr GUID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// Eighteen methods in nine get/put pairs take slots 3 to 20. The later versions append in turn:
// Settings2 at 21 and 22, Settings3 at 23 and 24, Settings4 at 25 to 28, Settings5 at 29 and 30.
struct ICoreWebView2Settings : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_AreDefaultScriptDialogsEnabled(BOOL* areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  put_AreDefaultScriptDialogsEnabled(BOOL areDefaultScriptDialogsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

inline constexpr GUID IID_ICoreWebView2Settings2 = {
    0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
  // put_UserAgent replaces this web view's user agent string; the getter's string is allocated by
  // the runtime and freed by the caller with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;
};

inline constexpr GUID IID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
  virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};

inline constexpr GUID IID_ICoreWebView2Settings4 = {
    0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
struct ICoreWebView2Settings4 : public ICoreWebView2Settings3 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};

inline constexpr GUID IID_ICoreWebView2Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
struct ICoreWebView2Settings5 : public ICoreWebView2Settings4 {
  virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};

// Frames (iframes) of a page.
inline constexpr GUID IID_ICoreWebView2Frame = {
    0xf1131a5e, 0x9ba9, 0x11eb, {0xa8, 0xb3, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
// Eight methods take slots 3 to 10; Frame2 appends 11 to 23 and Frame3 appends 24 and 25. A
// frame's add_Destroyed event and IsDestroyed let a holder tell when calls on the frame no longer
// reach a live frame.
struct ICoreWebView2Frame : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NameChanged(
      ICoreWebView2FrameNameChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken token) = 0;
  // origins points to an array of originsCount strings naming the origins allowed to use the
  // object: a count of 2 needs an array of exactly two LPCWSTRs.
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScriptWithOrigins(LPCWSTR name, VARIANT* object,
                                                                     UINT32 originsCount,
                                                                     LPCWSTR* origins) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(
      ICoreWebView2FrameDestroyedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) = 0;
};

inline constexpr GUID IID_ICoreWebView2Frame2 = {
    0x7a6a5834, 0xd185, 0x4dbf, {0xb6, 0x3f, 0x4a, 0x9b, 0xc4, 0x31, 0x07, 0xd4}};
// The frame's navigation and message events mirror the web view's but use handler types whose
// sender is an ICoreWebView2Frame; the argument types are shared with the web view's events.
struct ICoreWebView2Frame2 : public ICoreWebView2Frame {
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* eventHandler,
                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* eventHandler,
                     EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2FrameNavigationCompletedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  add_DOMContentLoaded(ICoreWebView2FrameDOMContentLoadedEventHandler* eventHandler,
                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  // Uses the same completion handler type as ICoreWebView2::ExecuteScript, so one implementation
  // can collect results from the page or a frame.
  virtual HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2FrameWebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2Frame3 = {
    0xb50d82cc, 0xcc28, 0x481d, {0x96, 0x14, 0xcb, 0x04, 0x88, 0x95, 0xe6, 0xa0}};
struct ICoreWebView2Frame3 : public ICoreWebView2Frame2 {
  virtual HRESULT STDMETHODCALLTYPE
  add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameCreatedEventHandler = {
    0x38059770, 0x9baa, 0x11eb, {0xa8, 0xb3, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
// Invoked on the web view for each new frame; the frame itself comes from args->get_Frame, and
// QueryInterface on it for ICoreWebView2Frame2 reaches the frame's events.
struct ICoreWebView2FrameCreatedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2FrameCreatedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameCreatedEventArgs = {
    0x4d6e7b5e, 0x9baa, 0x11eb, {0xa8, 0xb3, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
struct ICoreWebView2FrameCreatedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** value) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameWebMessageReceivedEventHandler = {
    0xe371e005, 0x6d1d, 0x4517, {0x93, 0x4b, 0xa8, 0xf1, 0x62, 0x9c, 0x62, 0xa5}};
struct ICoreWebView2FrameWebMessageReceivedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameNavigationStartingEventHandler = {
    0xe79908bf, 0x2d5d, 0x4968, {0x83, 0xdb, 0x26, 0x3f, 0xea, 0x2c, 0x1d, 0xa3}};
struct ICoreWebView2FrameNavigationStartingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameNavigationCompletedEventHandler = {
    0x609302ad, 0x0e36, 0x4f9a, {0xa2, 0x10, 0x6a, 0x45, 0x27, 0x28, 0x42, 0xa9}};
struct ICoreWebView2FrameNavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameContentLoadingEventHandler = {
    0x0d6156f2, 0xd332, 0x49a7, {0x9e, 0x03, 0x7d, 0x8f, 0x2f, 0xee, 0xee, 0x54}};
struct ICoreWebView2FrameContentLoadingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameDOMContentLoadedEventHandler = {
    0x38d9520d, 0x340f, 0x4d1e, {0xa7, 0x75, 0x43, 0xfc, 0xe9, 0x75, 0x36, 0x83}};
struct ICoreWebView2FrameDOMContentLoadedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender,
                                           ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameNameChangedEventHandler = {
    0x435c7dc8, 0x9baa, 0x11eb, {0xa8, 0xb3, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
struct ICoreWebView2FrameNameChangedEventHandler : public IUnknown {
  // args is a bare IUnknown with nothing to read; the new name is read from sender->get_Name.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2FrameDestroyedEventHandler = {
    0x59dd7b4c, 0x9baa, 0x11eb, {0xa8, 0xb3, 0x02, 0x42, 0xac, 0x13, 0x00, 0x03}};
struct ICoreWebView2FrameDestroyedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Frame* sender, IUnknown* args) = 0;
};

// Page-to-host messages. The sender origin comes from get_Source, which the runtime fills in.
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// get_WebMessageAsJson always gives the message in JSON form. TryGetWebMessageAsString can fail
// for a message that was not posted as a string, so its HRESULT must be checked before the out
// string is used. Every returned string is freed by the caller with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) = 0;
};

// Resource interception: requests matching a filter are handed to the shell, which may answer
// with a response built by ICoreWebView2Environment::CreateWebResourceResponse.
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
// The handler reads the request through get_Request and answers with put_Response. If the answer
// must come after Invoke returns, it takes a deferral with GetDeferral, calls put_Response later,
// and only then calls Complete on the deferral. get_ResourceContext reports the context of the
// matched request.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
// The getters and setters come in pairs, so a handler can read the URI, method, body and headers
// and also rewrite them before the request goes on.
struct ICoreWebView2WebResourceRequest : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  // The body comes back as an IStream reference the caller releases; a request without a body may
  // give none.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
// Content, status code and reason phrase can each be changed after creation; headers are reached
// as an ICoreWebView2HttpResponseHeaders object.
struct ICoreWebView2WebResourceResponse : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};

inline constexpr GUID IID_ICoreWebView2HttpRequestHeaders = {
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
// SetHeader replaces a header's value and RemoveHeader deletes it; GetHeaders and GetIterator
// return iterators over several values or all headers.
struct ICoreWebView2HttpRequestHeaders : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

inline constexpr GUID IID_ICoreWebView2HttpResponseHeaders = {
    0x03c5ff5a, 0x9b45, 0x4a88, {0x88, 0x1c, 0x89, 0xa9, 0xf3, 0x28, 0x61, 0x9c}};
struct ICoreWebView2HttpResponseHeaders : public IUnknown {
  // AppendHeader adds a header without replacing one of the same name, and this interface has no
  // remove, so a header appended twice stays twice.
  virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) = 0;
};

inline constexpr GUID IID_ICoreWebView2HttpHeadersCollectionIterator = {
    0x0702fc30, 0xf43b, 0x47bb, {0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f}};
// A full pass reads get_HasCurrentHeader and, while it is TRUE, calls GetCurrentHeader then
// MoveNext. GetCurrentHeader allocates both name and value, and the caller frees each with
// CoTaskMemFree.
struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};

// Lets an event handler answer later; Complete() must be called exactly once.
inline constexpr GUID IID_ICoreWebView2Deferral = {
    0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
struct ICoreWebView2Deferral : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Completion handlers for script injection and execution.
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
  // result is the id to pass to RemoveScriptToExecuteOnDocumentCreated; it belongs to the runtime
  // for the call, so it must be copied to be kept.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
  // result is the script's value as JSON text, owned by the runtime for the call only, so it must
  // be copied to be kept past Invoke.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

// Navigation events and their arguments.
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// put_Cancel(TRUE) stops the navigation before it proceeds. get_NavigationId gives a UINT64 that
// the ContentLoading, NavigationCompleted and DOMContentLoaded arguments also report, so handlers
// can tell which navigation each event belongs to.
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
// get_IsSuccess tells whether the navigation succeeded; only when it is FALSE does
// get_WebErrorStatus explain why. get_NavigationId matches the id seen by NavigationStarting.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

inline constexpr GUID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ContentLoadingEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2ContentLoadingEventArgs = {
    0x0c8a1275, 0x9b6b, 0x4901, {0x87, 0xad, 0x70, 0xdf, 0x25, 0xba, 0xfa, 0x6e}};
struct ICoreWebView2ContentLoadingEventArgs : public IUnknown {
  // get_IsErrorPage is TRUE when the content now loading is an error page instead of the requested
  // one.
  virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2SourceChangedEventHandler = {
    0x3c067f9f, 0x5388, 0x4772, {0x8b, 0x48, 0x79, 0xf7, 0xef, 0x1a, 0xb3, 0x7c}};
struct ICoreWebView2SourceChangedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2SourceChangedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2SourceChangedEventArgs = {
    0x31e0e545, 0x1dba, 0x4266, {0x89, 0x14, 0xf6, 0x38, 0x48, 0xa1, 0xf7, 0xd7}};
struct ICoreWebView2SourceChangedEventArgs : public IUnknown {
  // get_IsNewDocument is TRUE when the source change comes with a new document and FALSE when the
  // same document stays, as with a fragment change.
  virtual HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2HistoryChangedEventHandler = {
    0xc79a420c, 0xefd9, 0x4058, {0x92, 0x95, 0x3e, 0x8b, 0x4b, 0xca, 0xb6, 0x45}};
struct ICoreWebView2HistoryChangedEventHandler : public IUnknown {
  // The arguments carry nothing; the handler reads the new state from sender, for example
  // get_CanGoBack and get_CanGoForward.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2DocumentTitleChangedEventHandler = {
    0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {
  // The arguments carry nothing; the new title comes from sender->get_DocumentTitle, a string the
  // caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Page requests the host must decide on: new windows, permissions, dialogs, closing.
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// put_Handled(TRUE) tells the runtime the host took care of the request itself; put_NewWindow
// instead supplies a web view to open the page in. GetDeferral lets that answer come after Invoke
// returns, and get_WindowFeatures gives the requested window shape.
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// Not among the interface facts our declarations are checked against (see
// webview2_reflect.hpp's list of undescribed interfaces): declared from Microsoft's reference
// and reached only through QueryInterface, so a runtime that does not answer this IID leaves
// the host to its fallback instead of calling into a slot it cannot vouch for.
inline constexpr GUID IID_ICoreWebView2WindowFeatures = {
    0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};
// Ten methods at slots 3 to 12. Left, Top, Width and Height carry meaning only when
// get_HasPosition or get_HasSize report TRUE; otherwise their values must not be used to place a
// window.
struct ICoreWebView2WindowFeatures : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs = {
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};
// put_State answers the request with a COREWEBVIEW2_PERMISSION_STATE; GetDeferral lets the answer
// come after Invoke returns, and then put_State must come before Complete on the deferral.
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* permissionKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Later runtimes: Handled (a request the host handled shows no prompt of the engine's) and
// whether the answer is kept in the profile.
inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs2 = {
    0x74d7127f, 0x9de6, 0x4200, {0x87, 0x34, 0x42, 0xd6, 0xfb, 0x4f, 0xf7, 0x41}};
// The base arguments have six methods at slots 3 to 8, so Handled takes slots 9 and 10 and Args3's
// SavesInProfile takes 11 and 12. Both come only from QueryInterface on the arguments object.
struct ICoreWebView2PermissionRequestedEventArgs2 : public ICoreWebView2PermissionRequestedEventArgs {
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
};

inline constexpr GUID IID_ICoreWebView2PermissionRequestedEventArgs3 = {
    0xe61670bc, 0x3dce, 0x4177, {0x86, 0xd2, 0xc6, 0x29, 0xae, 0x3c, 0xb6, 0xac}};
struct ICoreWebView2PermissionRequestedEventArgs3
    : public ICoreWebView2PermissionRequestedEventArgs2 {
  virtual HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) = 0;
};

// Runtime process failures.
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
struct ICoreWebView2ProcessFailedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
// The single method reports which process failed as a COREWEBVIEW2_PROCESS_FAILED_KIND.
struct ICoreWebView2ProcessFailedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2ScriptDialogOpeningEventHandler = {
    0xef381bf9, 0xafa8, 0x4e37, {0x91, 0xc4, 0x8a, 0xc4, 0x85, 0x24, 0xbd, 0xfb}};
struct ICoreWebView2ScriptDialogOpeningEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ScriptDialogOpeningEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2ScriptDialogOpeningEventArgs = {
    0x7390bb70, 0xabe0, 0x4843, {0x95, 0x29, 0xf1, 0x43, 0xb3, 0x1b, 0x03, 0xd6}};
// Accept() answers the dialog; for a PROMPT, put_ResultText before Accept sets the text returned
// to the page. GetDeferral allows the answer after Invoke returns, with Accept then called before
// Complete.
struct ICoreWebView2ScriptDialogOpeningEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) = 0;
  virtual HRESULT STDMETHODCALLTYPE Accept() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* defaultText) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* resultText) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR resultText) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

inline constexpr GUID IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler = {
    0xe45d98b1, 0xafef, 0x45be, {0x8b, 0xaf, 0x6c, 0x77, 0x28, 0x86, 0x7f, 0x73}};
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler : public IUnknown {
  // The arguments carry nothing; the new state is read from sender->get_ContainsFullScreenElement.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2WindowCloseRequestedEventHandler = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
struct ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Controller events: keys, focus, zoom.
inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
struct ICoreWebView2AcceleratorKeyPressedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
// get_KeyEventLParam returns the key message's 32-bit lParam, the same bits get_PhysicalKeyStatus
// splits into fields. put_Handled(TRUE) keeps the runtime from processing the key further.
struct ICoreWebView2AcceleratorKeyPressedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* keyEventKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* physicalKeyStatus) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

inline constexpr GUID IID_ICoreWebView2MoveFocusRequestedEventHandler = {
    0x69035451, 0x6dc7, 0x4cb8, {0x9b, 0xce, 0xb2, 0xbd, 0x70, 0xad, 0x28, 0x9f}};
struct ICoreWebView2MoveFocusRequestedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2MoveFocusRequestedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2MoveFocusRequestedEventArgs = {
    0x2d6aa13b, 0x3839, 0x4a15, {0x92, 0xfc, 0xd8, 0x8b, 0x3c, 0x0d, 0x9c, 0x9d}};
// put_Handled(TRUE) means the host moved focus itself; get_Reason tells whether focus is leaving
// forward or backward.
struct ICoreWebView2MoveFocusRequestedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) = 0;
};

inline constexpr GUID IID_ICoreWebView2FocusChangedEventHandler = {
    0x05ea24bd, 0x6452, 0x4926, {0x90, 0x14, 0x4b, 0x82, 0xb4, 0x98, 0x13, 0x5d}};
struct ICoreWebView2FocusChangedEventHandler : public IUnknown {
  // Used for both GotFocus and LostFocus; the arguments carry nothing, so which event fired is
  // known only by which add_ the handler was registered with.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2ZoomFactorChangedEventHandler = {
    0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
struct ICoreWebView2ZoomFactorChangedEventHandler : public IUnknown {
  // The arguments carry nothing; the new zoom is read from sender->get_ZoomFactor.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// Remaining handlers and objects reachable from the methods above.
inline constexpr GUID IID_ICoreWebView2NewBrowserVersionAvailableEventHandler = {
    0xf9a2976e, 0xd34e, 0x44fc, {0xad, 0xee, 0x81, 0xb6, 0xb5, 0x7c, 0xa9, 0x14}};
struct ICoreWebView2NewBrowserVersionAvailableEventHandler : public IUnknown {
  // The sender is the environment rather than a web view; the arguments carry nothing.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Environment* sender, IUnknown* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceResponseReceivedEventHandler = {
    0x7de9898a, 0x24f5, 0x40c3, {0xa2, 0xde, 0xd4, 0xf4, 0x58, 0xe6, 0x98, 0x28}};
struct ICoreWebView2WebResourceResponseReceivedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceResponseReceivedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2DOMContentLoadedEventHandler = {
    0x4bac7e9c, 0x199e, 0x49ed, {0x87, 0xed, 0x24, 0x93, 0x03, 0xac, 0xf0, 0x19}};
// Invoked on the web view when the document's DOM content has loaded; the arguments give its
// navigation id.
struct ICoreWebView2DOMContentLoadedEventHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2DOMContentLoadedEventArgs* args) = 0;
};

inline constexpr GUID IID_ICoreWebView2DOMContentLoadedEventArgs = {
    0x16b1e21a, 0xc503, 0x44f2, {0x84, 0xc9, 0x70, 0xab, 0xa5, 0x03, 0x12, 0x83}};
struct ICoreWebView2DOMContentLoadedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) = 0;
};

inline constexpr GUID IID_ICoreWebView2CookieManager = {
    0x177cd9e7, 0xb6f5, 0x451a, {0x94, 0xa0, 0x5d, 0x7a, 0x3a, 0x4c, 0x41, 0x41}};
// Cookie objects stay incomplete here, so this manager's methods can only pass cookie pointers
// along; none of a cookie's own methods can be called.
struct ICoreWebView2CookieManager : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain,
                                                 LPCWSTR path, ICoreWebView2Cookie** cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie* cookieParam,
                                               ICoreWebView2Cookie** cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteCookie(ICoreWebView2Cookie* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteCookies(LPCWSTR name, LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain,
                                                                   LPCWSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAllCookies() = 0;
};

inline constexpr GUID IID_ICoreWebView2CapturePreviewCompletedHandler = {
    0x697e05e9, 0x3d8f, 0x45fa, {0x96, 0xf4, 0x8f, 0xfe, 0x1e, 0xde, 0xda, 0xf5}};
struct ICoreWebView2CapturePreviewCompletedHandler : public IUnknown {
  // Only an HRESULT comes back; the image is in the stream given to CapturePreview, whose seek
  // position may sit after the written data, so it is rewound before reading.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode) = 0;
};

inline constexpr GUID IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler = {
    0x5c4889f0, 0x5ef6, 0x4c5a, {0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74}};
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};

inline constexpr GUID IID_ICoreWebView2DevToolsProtocolEventReceiver = {
    0xb32ca51a, 0x8371, 0x45e9, {0x93, 0x17, 0xaf, 0x02, 0x1d, 0x08, 0x03, 0x67}};
struct ICoreWebView2DevToolsProtocolEventReceiver : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE add_DevToolsProtocolEventReceived(
      ICoreWebView2DevToolsProtocolEventReceivedEventHandler* eventHandler,
      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  remove_DevToolsProtocolEventReceived(EventRegistrationToken token) = 0;
};

inline constexpr GUID IID_ICoreWebView2TrySuspendCompletedHandler = {
    0x00f206a7, 0x9d17, 0x4605, {0x91, 0xf6, 0x4e, 0x8e, 0x4d, 0xe1, 0x92, 0xe3}};
struct ICoreWebView2TrySuspendCompletedHandler : public IUnknown {
  // result is a BOOL telling whether suspension happened, meaningful only when errorCode succeeds.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, BOOL result) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceResponseView = {
    0x79701053, 0x7759, 0x4162, {0x8f, 0x7d, 0xf1, 0xb3, 0xf0, 0x84, 0x92, 0x8d}};
// A read-only view of a received response; the body is fetched asynchronously through GetContent
// rather than as a property.
struct ICoreWebView2WebResourceResponseView : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  GetContent(ICoreWebView2WebResourceResponseViewGetContentCompletedHandler* handler) = 0;
};

inline constexpr GUID IID_ICoreWebView2WebResourceResponseReceivedEventArgs = {
    0xd1db483d, 0x6796, 0x4b8b, {0x80, 0xfc, 0x13, 0x71, 0x2b, 0xb7, 0x16, 0xf4}};
struct ICoreWebView2WebResourceResponseReceivedEventArgs : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponseView** value) = 0;
};

inline constexpr GUID IID_ICoreWebView2RasterizationScaleChangedEventHandler = {
    0x9c98c8b1, 0xac53, 0x427e, {0xa3, 0x45, 0x30, 0x49, 0xb5, 0x52, 0x4b, 0xbe}};
struct ICoreWebView2RasterizationScaleChangedEventHandler : public IUnknown {
  // The arguments carry nothing; the new scale is read from sender's
  // ICoreWebView2Controller3::get_RasterizationScale.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};

// iid_of<I>() gives QueryInterface code and tests an interface's IID without __uuidof, which
// would need a declspec on each interface. Only the interfaces above have one.
template <class I>
constexpr const GUID& iid_of() = delete;

#define CASEMENT_WV2_IID_OF(I)        \
  template <>                         \
  constexpr const GUID& iid_of<I>() { \
    return IID_##I;                   \
  }
// Every specialization returns a reference to an inline constexpr GUID, which has one address in
// every translation unit. A typical call is
// env->QueryInterface(iid_of<ICoreWebView2Environment2>(), reinterpret_cast<void**>(&env2)), and
// naming an interface with no specialization hits the deleted primary template.
CASEMENT_WV2_IID_OF(ICoreWebView2Environment)
CASEMENT_WV2_IID_OF(ICoreWebView2Environment2)
CASEMENT_WV2_IID_OF(ICoreWebView2EnvironmentOptions)
CASEMENT_WV2_IID_OF(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2Controller)
CASEMENT_WV2_IID_OF(ICoreWebView2Controller2)
CASEMENT_WV2_IID_OF(ICoreWebView2Controller3)
CASEMENT_WV2_IID_OF(ICoreWebView2Controller4)
CASEMENT_WV2_IID_OF(ICoreWebView2)
CASEMENT_WV2_IID_OF(ICoreWebView2_2)
CASEMENT_WV2_IID_OF(ICoreWebView2_3)
CASEMENT_WV2_IID_OF(ICoreWebView2_4)
CASEMENT_WV2_IID_OF(ICoreWebView2_5)
CASEMENT_WV2_IID_OF(ICoreWebView2_6)
CASEMENT_WV2_IID_OF(ICoreWebView2_7)
CASEMENT_WV2_IID_OF(ICoreWebView2_8)
CASEMENT_WV2_IID_OF(ICoreWebView2_9)
CASEMENT_WV2_IID_OF(ICoreWebView2_10)
CASEMENT_WV2_IID_OF(ICoreWebView2_11)
CASEMENT_WV2_IID_OF(ICoreWebView2_12)
CASEMENT_WV2_IID_OF(ICoreWebView2_13)
CASEMENT_WV2_IID_OF(ICoreWebView2_14)
CASEMENT_WV2_IID_OF(ICoreWebView2_15)
CASEMENT_WV2_IID_OF(ICoreWebView2_16)
CASEMENT_WV2_IID_OF(ICoreWebView2_17)
CASEMENT_WV2_IID_OF(ICoreWebView2_18)
CASEMENT_WV2_IID_OF(ICoreWebView2_19)
CASEMENT_WV2_IID_OF(ICoreWebView2_20)
CASEMENT_WV2_IID_OF(ICoreWebView2_21)
CASEMENT_WV2_IID_OF(ICoreWebView2_22)
CASEMENT_WV2_IID_OF(ICoreWebView2Settings)
CASEMENT_WV2_IID_OF(ICoreWebView2Settings2)
CASEMENT_WV2_IID_OF(ICoreWebView2Settings3)
CASEMENT_WV2_IID_OF(ICoreWebView2Settings4)
CASEMENT_WV2_IID_OF(ICoreWebView2Settings5)
CASEMENT_WV2_IID_OF(ICoreWebView2Frame)
CASEMENT_WV2_IID_OF(ICoreWebView2Frame2)
CASEMENT_WV2_IID_OF(ICoreWebView2Frame3)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameCreatedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameCreatedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameWebMessageReceivedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameNavigationStartingEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameNavigationCompletedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameContentLoadingEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameDOMContentLoadedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameNameChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2FrameDestroyedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WebMessageReceivedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WebMessageReceivedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceRequestedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceRequestedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceRequest)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceResponse)
CASEMENT_WV2_IID_OF(ICoreWebView2HttpRequestHeaders)
CASEMENT_WV2_IID_OF(ICoreWebView2HttpResponseHeaders)
CASEMENT_WV2_IID_OF(ICoreWebView2HttpHeadersCollectionIterator)
CASEMENT_WV2_IID_OF(ICoreWebView2Deferral)
CASEMENT_WV2_IID_OF(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2ExecuteScriptCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NavigationStartingEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NavigationStartingEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2NavigationCompletedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NavigationCompletedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2ContentLoadingEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2ContentLoadingEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2SourceChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2SourceChangedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2HistoryChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2DocumentTitleChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NewWindowRequestedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NewWindowRequestedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2WindowFeatures)
CASEMENT_WV2_IID_OF(ICoreWebView2PermissionRequestedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2PermissionRequestedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2PermissionRequestedEventArgs2)
CASEMENT_WV2_IID_OF(ICoreWebView2PermissionRequestedEventArgs3)
CASEMENT_WV2_IID_OF(ICoreWebView2ProcessFailedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2ProcessFailedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2ScriptDialogOpeningEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2ScriptDialogOpeningEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2ContainsFullScreenElementChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WindowCloseRequestedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2AcceleratorKeyPressedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2AcceleratorKeyPressedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2MoveFocusRequestedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2MoveFocusRequestedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2FocusChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2ZoomFactorChangedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2NewBrowserVersionAvailableEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceResponseReceivedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2DOMContentLoadedEventHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2DOMContentLoadedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2CookieManager)
CASEMENT_WV2_IID_OF(ICoreWebView2CapturePreviewCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2DevToolsProtocolEventReceiver)
CASEMENT_WV2_IID_OF(ICoreWebView2TrySuspendCompletedHandler)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceResponseView)
CASEMENT_WV2_IID_OF(ICoreWebView2WebResourceResponseReceivedEventArgs)
CASEMENT_WV2_IID_OF(ICoreWebView2RasterizationScaleChangedEventHandler)
#undef CASEMENT_WV2_IID_OF

// WebView2Loader.dll exports, resolved at run time with GetProcAddress so the shell starts (and
// can report a missing runtime) without the loader present. All are STDAPI: extern "C", HRESULT,
// __stdcall.
using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// Answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), or S_OK with a null string from older
// loaders, when no runtime is installed; the caller frees *versionInfo with CoTaskMemFree.
using GetAvailableCoreWebView2BrowserVersionStringFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browserExecutableFolder, LPWSTR* versionInfo);
using CompareBrowserVersionsFn = HRESULT(STDAPICALLTYPE*)(PCWSTR version1, PCWSTR version2,
                                                          int* result);
using CreateCoreWebView2EnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// Export names to hand to GetProcAddress.
inline constexpr char kCreateCoreWebView2EnvironmentWithOptions[] =
    "CreateCoreWebView2EnvironmentWithOptions";
// Export names are narrow char strings because GetProcAddress takes ANSI names; kLoaderDll, by
// contrast, is wide.
inline constexpr char kGetAvailableCoreWebView2BrowserVersionString[] =
    "GetAvailableCoreWebView2BrowserVersionString";
// The HRESULT says whether the two version strings could be compared; the outcome is written
// through *result.
inline constexpr char kCompareBrowserVersions[] = "CompareBrowserVersions";
// The options-less export, whose function type takes only the completion handler.
inline constexpr char kCreateCoreWebView2Environment[] = "CreateCoreWebView2Environment";

// The loader's DLL name.
inline constexpr wchar_t kLoaderDll[] = L"WebView2Loader.dll";

// The runtime's own entry point, exported by its client library EmbeddedBrowserWebView.dll:
// creates an environment from the runtime of the module it is called on, and nothing more (no
// search, no variables, no policies). `checkRunningInstance` is a C++ bool, one byte;
// `runtimeType` 0 for an installed runtime, 1 for a fixed-version folder.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// Looked up with GetProcAddress on the runtime's own DLL. checkRunningInstance is a one-byte bool,
// not a four-byte BOOL, so passing TRUE through a BOOL-typed pointer would break the call.
// environmentOptions is typed IUnknown*, and an ICoreWebView2EnvironmentOptions* converts to it
// without a cast, since it derives from IUnknown by single inheritance.
inline constexpr char kCreateWebViewEnvironmentWithOptionsInternal[] =
    "CreateWebViewEnvironmentWithOptionsInternal";

}  // namespace casement::wv2
