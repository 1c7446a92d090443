/* The kit's plain C interface, for hosts written in C or in any language that calls C. It is C99 (it uses
 * bool from <stdbool.h>) and compiles as C++ too; a C host gets its flags from pkg-config's
 * OrbelanUniversalSDK-c module.
 *
 * Texts are NUL-terminated UTF-8; a text that is not valid UTF-8 is refused. Dictionaries (properties,
 * traits) travel as JSON object texts. Configurations are opaque handles that the caller owns. Callbacks
 * run on the main thread, which the host drains with orbelan_run_main_queue_until (waiting for them) or
 * orbelan_run_main_queue_until_idle, and get back the user-data pointer they were registered with. The main
 * thread is the thread that calls orbelan_startWithConfig (until then, the thread that loaded the library). A
 * callback written in C++ must not throw: a throw ends the process on a kit thread, and leaves the kit's work half
 * done on the main thread.
 *
 * Naming: the start, environment and event calls spell the C++ facade's call (orbelan::Orbelan::track) followed
 * by its arguments' names, in camel case with underscores between arguments (orbelan_trackWithName_properties is
 * track(name, properties)); every other call is lower case with underscores (orbelan_post_lifecycle). */
#ifndef ORBELAN_C_INTERFACE_H
#define ORBELAN_C_INTERFACE_H

/* One clear error for an older C compiler, instead of one for each use of bool. */
#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#error "orbelan.h needs C99 or later (it uses bool from <stdbool.h>): compile with -std=c99 or a later standard"
#else

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define ORBELAN_C_EXPORT __attribute__((visibility("default")))

/* The version of these headers; orbelan_version() gives the library's. */
#define ORBELAN_VERSION "1.1.0"
#define ORBELAN_VERSION_MAJOR 1
#define ORBELAN_VERSION_MINOR 1
#define ORBELAN_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in the preprocessor. */
#define ORBELAN_VERSION_NUMBER 10100

#ifdef __cplusplus
extern "C" {
#endif

/** The write keys the kit starts with. */
typedef struct orbelan_config orbelan_config;

/** A configuration of the analytics write key and, when not NULL, the ad network's; NULL when write_key is
 * NULL or either text is not valid UTF-8. Free it with orbelan_config_free.
 * A write key names request paths, so each key must be a non-empty text other than "." and ".." without "/";
 * the analytics key also names the kit's storage folder, so it must be at most 223 bytes long. This call accepts
 * any UTF-8 text, but orbelan_startWithConfig stops the process (abort, with the reason on standard error) when
 * a key breaks that rule. */
ORBELAN_C_EXPORT orbelan_config* orbelan_config_new(const char* write_key, const char* write_key_for_ad_network);
/** Frees a configuration; NULL is ignored. */
ORBELAN_C_EXPORT void orbelan_config_free(orbelan_config* config);

/** Makes the JSON object in the file at path the application's info dictionary, where the kit finds its
 * "OrbelanSDKConfig" when started without a configuration; false, changing nothing, when it cannot. */
ORBELAN_C_EXPORT bool orbelan_load_info_dictionary(const char* path);

/** The same; on failure also writes the reason, NUL-terminated and cut to fit, into reason (reason_size
 * bytes; reason may be NULL when reason_size is 0). */
ORBELAN_C_EXPORT bool orbelan_load_info_dictionary_explaining(const char* path, char* reason, size_t reason_size);

/** The library's version text, such as "1.1.0"; never NULL. */
ORBELAN_C_EXPORT const char* orbelan_version(void);

/** Where the kit's console lines go. */
typedef enum orbelan_diagnostics_mode {
    ORBELAN_DIAGNOSTICS_STANDARD_ERROR = 0, /* the default */
    ORBELAN_DIAGNOSTICS_SILENT = 1,
    ORBELAN_DIAGNOSTICS_CALLBACK = 2
} orbelan_diagnostics_mode;
/** A console line's level. */
#define ORBELAN_DIAGNOSTICS_INFO 0
#define ORBELAN_DIAGNOSTICS_ERROR 1
/** Receives one console line (no line feed) and its level, on the kit's thread that wrote it. */
typedef void (*orbelan_diagnostics_callback)(int level, const char* line, void* user_data);
/** Sends the kit's console lines to standard error, nowhere, or callback; false, changing nothing, for an
 * unknown mode or a callback mode without a callback. */
ORBELAN_C_EXPORT bool orbelan_set_diagnostics(orbelan_diagnostics_mode mode, orbelan_diagnostics_callback callback,
                                              void* user_data);
/** Also writes the kit's internal errors to syslog (the journal); off at start. */
ORBELAN_C_EXPORT void orbelan_set_system_log_enabled(bool enabled);

/** Starts the kit with config, or with the info dictionary's keys when config is NULL. It stops the process
 * (abort, with the reason on standard error) when config is NULL and the info dictionary holds no keys, and
 * when a write key is unusable: empty, "." or "..", holding a "/", or, for the analytics key, longer than 223
 * bytes (see orbelan_config_new). */
ORBELAN_C_EXPORT void orbelan_startWithConfig(const orbelan_config* config);

/** The environment: 0 test, 1 staging, 2 production. */
ORBELAN_C_EXPORT int64_t orbelan_environment(void);
/** Sets the environment; false, changing nothing, for a value other than 0, 1 or 2. */
ORBELAN_C_EXPORT bool orbelan_setEnvironment(int64_t environment);

/* The event API. NULL properties or traits, and a NULL category, mean none. Each call refuses its arguments,
 * returning false and sending nothing, with one line at the error level that names the call and the cause, when:
 * - a required text (name, user_id, title, group_id, new_id) is NULL;
 * - a text, properties_json or traits_json included, is not valid UTF-8;
 * - properties_json or traits_json is not JSON, or is JSON but not an object, or holds what the kit cannot keep: lists
 *   and objects nested deeper than 256 levels (the object itself is the first), a number of magnitude 10^165 or more
 *   (beyond the kit's decimal numbers: 38 digits, an exponent up to 127), or an escape that is unknown or names a lone
 *   UTF-16 surrogate ("\ud800"), which UTF-8 cannot hold.
 * Called before orbelan_startWithConfig with arguments it takes, a call stops the process. */
ORBELAN_C_EXPORT bool orbelan_trackWithName_properties(const char* name, const char* properties_json);
ORBELAN_C_EXPORT bool orbelan_identifyWithUserId_traits(const char* user_id, const char* traits_json);
ORBELAN_C_EXPORT bool orbelan_identifyWithUserId(const char* user_id);
/** category may be NULL. */
ORBELAN_C_EXPORT bool orbelan_screenWithTitle_category(const char* title, const char* category);
ORBELAN_C_EXPORT bool orbelan_screenWithTitle_properties(const char* title, const char* properties_json);
ORBELAN_C_EXPORT bool orbelan_groupWithGroupId(const char* group_id);
ORBELAN_C_EXPORT bool orbelan_groupWithGroupId_traits(const char* group_id, const char* traits_json);
ORBELAN_C_EXPORT bool orbelan_aliasWithNewId(const char* new_id);

/** Receives the start second of every time code of a content, or the error's text (then count is 0). */
typedef void (*orbelan_indexing_callback)(const int64_t* start_seconds, size_t count, const char* error,
                                          void* user_data);
/** Fetches the indexing data of content_id for the analytics write key of config (of the info dictionary
 * when config is NULL); callback gets the outcome on the main thread. false, calling nothing, when
 * content_id is NULL or not UTF-8. It stops the process (abort, with the reason on standard error) when config
 * is NULL and the info dictionary holds no keys (the keys given to orbelan_startWithConfig are not used), and
 * before orbelan_startWithConfig. */
ORBELAN_C_EXPORT bool orbelan_get_video_indexing_data_by_content_id(const char* content_id,
                                                                    const orbelan_config* config,
                                                                    orbelan_indexing_callback callback,
                                                                    void* user_data);

/** Runs the main queue's work on the calling thread (the program's main thread) until it is idle, for at
 * most timeout_ms milliseconds; true when it became idle. It does not wait for work to come: it returns as soon
 * as none is waiting, before a callback whose answer comes from the network has run. To wait for one, call
 * orbelan_run_main_queue_until. */
ORBELAN_C_EXPORT bool orbelan_run_main_queue_until_idle(int64_t timeout_ms);
/** Runs the main queue's work on the calling thread (the program's main thread) as it comes, sleeping while none
 * is waiting, until done(user_data) returns true or timeout_ms milliseconds have passed; returns done's last
 * value. done runs on this thread before each piece of work and at least every few milliseconds. false, calling
 * nothing, off the main thread or when done is NULL. */
ORBELAN_C_EXPORT bool orbelan_run_main_queue_until(bool (*done)(void* user_data), void* user_data, int64_t timeout_ms);

/** The application's lifecycle changes that the operating system would announce. */
typedef enum orbelan_lifecycle {
    ORBELAN_LIFECYCLE_DID_FINISH_LAUNCHING = 0,
    ORBELAN_LIFECYCLE_DID_BECOME_ACTIVE = 1,
    ORBELAN_LIFECYCLE_WILL_RESIGN_ACTIVE = 2,
    ORBELAN_LIFECYCLE_DID_ENTER_BACKGROUND = 3,
    ORBELAN_LIFECYCLE_WILL_ENTER_FOREGROUND = 4,
    ORBELAN_LIFECYCLE_WILL_TERMINATE = 5
} orbelan_lifecycle;
/** Announces a lifecycle change to the kit; entering the background flushes the stored events and suspends the flush
 * timer until ORBELAN_LIFECYCLE_WILL_ENTER_FOREGROUND is posted, a shutdown between them notwithstanding. false,
 * posting nothing, for an unknown value. */
ORBELAN_C_EXPORT bool orbelan_post_lifecycle(orbelan_lifecycle change);

/** For the end of the program, before returning from main (after posting ORBELAN_LIFECYCLE_DID_ENTER_BACKGROUND and
 * draining the main queue): sends the events stored by every start of the kit in this process, then stops the kit's
 * network, worker and timer threads and waits for them to end, as orbelan::Orbelan::shutdown does (its header tells
 * the steps). true only when no event was lost at storing since start (a full or read-only disk), every stored event
 * of this process went out and every kit thread has ended: then none runs, and none starts while the program's static
 * objects are destroyed. Otherwise false, with one line at the error level that names every cause: how many events
 * were lost at storing, if any; when events stay, how many and in how many files ("at least" when the data folder
 * could not be listed, a file's events could not be read, or timeout_ms cut short the listing or the counting of what
 * it found, each said as such) and why, and they wait on disk for the next start; how many files another process of
 * the key holds, if any (one it fills or uploads: its own to send, never counted as staying, and alone never a cause
 * of false); the names of the kit's threads still running, if any (or that one outlived the grace, when none is
 * listed any more), which only the kernel (a lookup, a sync, a disk read) or the diagnostics handler can hold, and
 * which end by themselves once free. No upload or bid-metric post of the kit goes out after timeout_ms milliseconds
 * (but for the moments a reset takes, as told below), and a program that exits when it returns leaves nothing that the
 * next start sends a second time, except uploads the collector took but answered only after timeout_ms. Once the
 * uploads have ended, requests that carry no stored event (the container, bids, VAST documents, tracker pings, video
 * indexing) are cancelled at once, not waited for, unless a bid-metric post is still on the wire (the requests may
 * then end by themselves until timeout_ms). It returns a quarter of a second past timeout_ms at most, whatever the
 * diagnostics handler does, unless the kernel delays a sync, a disk read or a lookup (by 5 s more at most where it
 * holds the thread that decides on a cancelled upload's file), or starves the process of CPU. A body under way at
 * timeout_ms stops at the kit's network thread's first turn after it, moments later, or once that thread runs again
 * when the CPU starves the process: until then the kernel may send what it held of the body, and the thread what it
 * was writing. It waits, however long, for the TLS library's set-up that the kit's first request began, so that the
 * end of the program never meets it. Bid metrics not posted yet are not posted. Another thread of the program may use
 * the kit meanwhile: the events it stores from the call to the return are stored on that thread and stay on disk (none
 * is sent), and the line counts those stored before it is written, saying how many were stored while shutdown ran;
 * those stored after it are on disk all the same. Its events and requests start no upload, post or kit thread (a
 * request to the ad network or the collector ends at once, cancelled), and no use undoes the stop of the threads; the
 * first use after the return starts the kit again. A second orbelan_shutdown called meanwhile waits for this one
 * (until its own timeout and grace at most), then runs. */
ORBELAN_C_EXPORT bool orbelan_shutdown(int64_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* C99 or later */

#endif /* ORBELAN_C_INTERFACE_H */
