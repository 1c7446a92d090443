/* The kit's plain C interface, for hosts written in C or in any language that calls C.
 *
 * Texts are NUL-terminated UTF-8; a text that is not valid UTF-8 is refused. Dictionaries (properties,
 * traits) travel as JSON object texts. Configurations are opaque handles that the caller owns. Callbacks
 * run on the main thread, which the host drains with orbelan_run_main_queue_until_idle, and get back the
 * user-data pointer they were registered with. */
#ifndef ORBELAN_C_INTERFACE_H
#define ORBELAN_C_INTERFACE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define ORBELAN_C_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/** The write keys the kit starts with. */
typedef struct orbelan_config orbelan_config;

/** A configuration of the analytics write key and, when not NULL, the ad network's; NULL when write_key is
 * NULL or either text is not valid UTF-8. Free it with orbelan_config_free. */
ORBELAN_C_EXPORT orbelan_config* orbelan_config_new(const char* write_key, const char* write_key_for_ad_network);
/** Frees a configuration; NULL is ignored. */
ORBELAN_C_EXPORT void orbelan_config_free(orbelan_config* config);

/** Makes the JSON object in the file at path the application's info dictionary, where the kit finds its
 * "OrbelanSDKConfig" when started without a configuration; false, changing nothing, when it cannot. */
ORBELAN_C_EXPORT bool orbelan_load_info_dictionary(const char* path);

/** Starts the kit with config, or with the info dictionary's keys when config is NULL (stopping the
 * process when they cannot be read). */
ORBELAN_C_EXPORT void orbelan_startWithConfig(const orbelan_config* config);

/** The environment: 0 test, 1 staging, 2 production. */
ORBELAN_C_EXPORT int64_t orbelan_environment(void);
/** Sets the environment; false, changing nothing, for a value other than 0, 1 or 2. */
ORBELAN_C_EXPORT bool orbelan_setEnvironment(int64_t environment);

/* The event API. Each returns false, sending nothing, when a text is NULL where one is required, is not
 * UTF-8, or (for properties and traits) is not a JSON object; NULL properties or traits mean none. They
 * stop the process when the kit was not started. */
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
 * content_id is NULL or not UTF-8. */
ORBELAN_C_EXPORT bool orbelan_get_video_indexing_data_by_content_id(const char* content_id,
                                                                    const orbelan_config* config,
                                                                    orbelan_indexing_callback callback,
                                                                    void* user_data);

/** Runs the main queue's work on the calling thread (the program's main thread) until it is idle, for at
 * most timeout_ms milliseconds; true when it became idle. */
ORBELAN_C_EXPORT bool orbelan_run_main_queue_until_idle(int64_t timeout_ms);

/** For the end of the program: lets the kit's transfers and queued work finish, waiting at most timeout_ms
 * milliseconds, then stops its network, worker and timer threads; false when work was still running. Call it
 * before returning from main, so that no kit thread runs while the program's static objects are destroyed. */
ORBELAN_C_EXPORT bool orbelan_shutdown(int64_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* ORBELAN_C_INTERFACE_H */
