// What every Windows source of the platform layer reads before its own code, compiled once as
// the library's precompiled header: the Win32 API headers take most of a source's compile time.
// The layer's own headers come first, as in each source: the system's headers define as macros
// the Windows names they declare (see win32_api.h). A header a Windows source of the layer
// includes belongs here.
#pragma once

#include "platform/c_file.h"
#include "platform/certificate_store.h"
#include "platform/context.h"
#include "platform/dynamic_library.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/internet.h"
#include "platform/md5.h"
#include "platform/named_mutex.h"
#include "platform/parent_console.h"
#include "platform/process_environment.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/ssl_cache.h"
#include "platform/text.h"
#include "platform/usb.h"
#include "platform/windows/certificate_store_crypt32.h"
#include "platform/windows/console_stream_win32.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/internet_wininet.h"
#include "platform/windows/internet_wininet_thread.h"
#include "platform/windows/last_error.h"
#include "platform/windows/pe_version_record.h"
#include "platform/windows/pending_moves_win32.h"
#include "platform/windows/processes_win32.h"
#include "platform/windows/profile_win32.h"
#include "platform/windows/registry_win32.h"
#include "platform/windows/resolver_winsock.h"
#include "platform/windows/ssl_cache_schannel.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/usb_requests.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/wow64_child_command_line.h"
#include "platform/windows/wow64_redirection.h"
#include "platform/windows/zones_urlmon.h"
#include "platform/windows_profile.h"
#include "platform/zone_map.h"
#include "platform/zone_site.h"
#include "platform/zone_templates.h"
#include "platform/zones.h"

// Then the Win32 API headers (certificate_context.h reads them itself).
#include "platform/windows/certificate_context.h"
// windows.h after the layer's headers.
#include <windows.h>
