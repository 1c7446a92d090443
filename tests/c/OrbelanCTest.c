/* Calls the kit through its C interface only, from plain C, as a host in another language would. The
 * endpoints point at a closed loopback port (see the test's environment), so every request fails fast. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "orbelan.h"

static int failures = 0;

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

struct indexing_outcome {
    int calls;
    size_t count;
    char error[512];
};

static void on_indexing(const int64_t* start_seconds, size_t count, const char* error, void* user_data) {
    struct indexing_outcome* outcome = (struct indexing_outcome*)user_data;
    (void)start_seconds;
    outcome->calls += 1;
    outcome->count = count;
    if (error != NULL) snprintf(outcome->error, sizeof outcome->error, "%s", error);
}

static bool indexing_answered(void* user_data) { return ((struct indexing_outcome*)user_data)->calls > 0; }

static bool never(void* user_data) {
    *(int*)user_data += 1;
    return false;
}

/* Draining the main queue from another thread is refused, not fatal, and asks nothing. */
static void* drain_off_main(void* result) {
    int asked = 0;
    *(int*)result =
        orbelan_run_main_queue_until_idle(10) || orbelan_run_main_queue_until(never, &asked, 10) || asked != 0;
    return NULL;
}

/* The kit's console lines, as a host that keeps them out of its own output receives them. */
struct diagnostics {
    pthread_mutex_t mutex;
    int lines;
    int failure_line; /* the fixed start-up failure line, at the error level */
    int cause_line;   /* the line that names its cause, at the error level */
    int kept_line;    /* shutdown's line about events kept for want of an answer, at the error level */
    int refusals;     /* an event call's line that it refused the call, at the error level */
    char refusal[512];
};

static void on_diagnostics(int level, const char* line, void* user_data) {
    struct diagnostics* seen = (struct diagnostics*)user_data;
    pthread_mutex_lock(&seen->mutex);
    seen->lines += 1;
    if (level == ORBELAN_DIAGNOSTICS_ERROR && strstr(line, "OrbelanAdNetwork couldn't be initialized due to ") != NULL)
        seen->failure_line += 1;
    if (level == ORBELAN_DIAGNOSTICS_ERROR && strstr(line, "The container request failed: ") != NULL)
        seen->cause_line += 1;
    if (level == ORBELAN_DIAGNOSTICS_ERROR && strstr(line, " refused the call, sending nothing: ") != NULL) {
        seen->refusals += 1;
        snprintf(seen->refusal, sizeof seen->refusal, "%s", line);
    }
    if (level == ORBELAN_DIAGNOSTICS_ERROR && strstr(line, " on disk for the next start") != NULL &&
        strstr(line, "no answer") != NULL)
        seen->kept_line += 1;
    pthread_mutex_unlock(&seen->mutex);
}

static int count_of(struct diagnostics* seen, int* field) {
    pthread_mutex_lock(&seen->mutex);
    int value = *field;
    pthread_mutex_unlock(&seen->mutex);
    return value;
}

/* A refused event call: false, and one error-level line more, naming the call and the cause. */
static void check_refusal(struct diagnostics* seen, bool result, int before, const char* call, const char* cause,
                          int line) {
    pthread_mutex_lock(&seen->mutex);
    const int lines = seen->refusals - before;
    const bool said = lines == 1 && strstr(seen->refusal, call) != NULL && strstr(seen->refusal, cause) != NULL;
    if (result || !said) {
        fprintf(stderr, "%s:%d: %s was not refused for \"%s\" in one line: %s, %d lines, the last \"%s\"\n", __FILE__,
                line, call, cause, result ? "true" : "false", lines, seen->refusal);
        ++failures;
    }
    pthread_mutex_unlock(&seen->mutex);
}

#define CHECK_REFUSED(seen, call, name, cause)                              \
    do {                                                                    \
        const int before_ = count_of((seen), &(seen)->refusals);            \
        const bool result_ = (call);                                        \
        check_refusal((seen), result_, before_, (name), (cause), __LINE__); \
    } while (0)

/* A properties text: an object whose one member nests lists levels of lists. */
static char* nested_object(int lists) {
    char* text = malloc((size_t)lists * 2 + 16);
    if (text == NULL) abort();
    size_t at = 0;
    at += (size_t)sprintf(text, "{\"a\":");
    for (int i = 0; i < lists; ++i) text[at++] = '[';
    for (int i = 0; i < lists; ++i) text[at++] = ']';
    strcpy(text + at, "}");
    return text;
}

static int write_info_dictionary(char* path) {
    static const char text[] = "{\"OrbelanSDKConfig\":{\"writeKey\":\"c-info-key\",\"writeKeyForAdNetwork\":\"c-ad\"}}";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    int written = write(fd, text, sizeof text - 1) == (ssize_t)(sizeof text - 1);
    close(fd);
    return written;
}

int main(void) {
    /* The environment starts as production and takes only its three values. */
    CHECK(orbelan_environment() == 2);
    CHECK(orbelan_setEnvironment(0));
    CHECK(orbelan_environment() == 0);
    CHECK(!orbelan_setEnvironment(5));
    CHECK(!orbelan_setEnvironment(-1));
    CHECK(orbelan_environment() == 0);
    CHECK(orbelan_setEnvironment(2));

    /* Texts must be UTF-8; a configuration needs its analytics key. */
    CHECK(orbelan_config_new(NULL, NULL) == NULL);
    CHECK(orbelan_config_new("\xff\xfe", NULL) == NULL);
    CHECK(orbelan_config_new("key", "\xc3") == NULL);
    orbelan_config_free(NULL);

    /* The headers' version is the library's. */
    CHECK(strcmp(orbelan_version(), ORBELAN_VERSION) == 0);
    CHECK(ORBELAN_VERSION_NUMBER ==
          ORBELAN_VERSION_MAJOR * 10000 + ORBELAN_VERSION_MINOR * 100 + ORBELAN_VERSION_PATCH);

    /* A refused info dictionary says why, cut to the caller's buffer. */
    CHECK(!orbelan_load_info_dictionary("/nonexistent/info.json"));
    char reason[256] = "";
    CHECK(!orbelan_load_info_dictionary_explaining("/nonexistent/info.json", reason, sizeof reason));
    CHECK(reason[0] != '\0');
    char small[4] = "xyz";
    CHECK(!orbelan_load_info_dictionary_explaining("/nonexistent/info.json", small, sizeof small));
    CHECK(strlen(small) == 3 && strncmp(small, reason, 3) == 0);
    CHECK(!orbelan_load_info_dictionary_explaining("/nonexistent/info.json", NULL, 0));

    /* The console goes to the host's callback; bad switches change nothing. */
    struct diagnostics seen;
    memset(&seen, 0, sizeof seen);
    pthread_mutex_init(&seen.mutex, NULL);
    CHECK(!orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_CALLBACK, NULL, NULL));
    CHECK(!orbelan_set_diagnostics((orbelan_diagnostics_mode)7, on_diagnostics, &seen));
    CHECK(orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_CALLBACK, on_diagnostics, &seen));

    /* Before the start, a bad argument is refused, not fatal, and the lifecycle, the main queue and shutdown work:
     * only the calls that need the started kit stop the process. */
    CHECK(!orbelan_trackWithName_properties(NULL, NULL));
    CHECK(!orbelan_trackWithName_properties("Opened", "[1]"));
    CHECK(!orbelan_identifyWithUserId_traits("user", "{broken"));
    CHECK(!orbelan_identifyWithUserId(NULL));
    CHECK(!orbelan_screenWithTitle_category("Home", "\xff"));
    CHECK(!orbelan_screenWithTitle_properties(NULL, NULL));
    CHECK(!orbelan_groupWithGroupId(NULL));
    CHECK(!orbelan_groupWithGroupId_traits("team", "1"));
    CHECK(!orbelan_aliasWithNewId("\xff"));
    CHECK(!orbelan_get_video_indexing_data_by_content_id(NULL, NULL, on_indexing, NULL));
    CHECK(!orbelan_post_lifecycle((orbelan_lifecycle)42));
    CHECK(orbelan_post_lifecycle(ORBELAN_LIFECYCLE_DID_ENTER_BACKGROUND));
    CHECK(orbelan_run_main_queue_until_idle(0));
    CHECK(orbelan_shutdown(1000));

    /* Started from an info dictionary file, then again from a configuration. */
    char path[] = "/tmp/orbelan-c-info-XXXXXX";
    CHECK(write_info_dictionary(path));
    CHECK(orbelan_load_info_dictionary(path));
    orbelan_startWithConfig(NULL);
    orbelan_config* config = orbelan_config_new("c-key-\xc3\xa9", "c-ad-key");
    CHECK(config != NULL);
    orbelan_startWithConfig(config);

    /* Events: texts and dictionaries checked at the border; what is taken says nothing, each refusal one line. */
    char* deepest = nested_object(255); /* with its object, as deep as properties may be */
    char* too_deep = nested_object(256);
    char* far_too_deep = nested_object(10000);
    const int refused_before = count_of(&seen, &seen.refusals);
    CHECK(orbelan_trackWithName_properties("Opened", "{\"plan\":\"pro\",\"seats\":3,\"tags\":[true,null]}"));
    CHECK(orbelan_trackWithName_properties("Opened", NULL));
    CHECK(orbelan_trackWithName_properties("Opened", deepest));
    CHECK(orbelan_trackWithName_properties("Opened", "{\"n\":1e150,\"s\":\"\\ud83d\\ude00\"}"));
    CHECK(orbelan_identifyWithUserId_traits("user-1", "{\"name\":\"Zo\xc3\xab\"}"));
    CHECK(orbelan_identifyWithUserId("user-2"));
    CHECK(orbelan_screenWithTitle_category("Home", NULL));
    CHECK(orbelan_screenWithTitle_category("Home", "Main"));
    CHECK(orbelan_screenWithTitle_properties("Home", "{}"));
    CHECK(orbelan_groupWithGroupId("team"));
    CHECK(orbelan_groupWithGroupId_traits("team", "{\"size\":4}"));
    CHECK(orbelan_aliasWithNewId("user-3"));
    CHECK(count_of(&seen, &seen.refusals) == refused_before);

    const char* track = "orbelan_trackWithName_properties";
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{\"n\":1e400}"), track, "number out of range");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", too_deep), track, "nested too deeply");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", far_too_deep), track, "nested too deeply");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{\"s\":\"\\ud800\"}"), track, "surrogate");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{broken"), track, "properties_json is not JSON");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{\"a\":\"b\":}}"), track,
                  "properties_json is not JSON the kit can read: malformed JSON");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{\"x\":1,\"a\":\"b\":}}"), track,
                  "properties_json is not JSON the kit can read: malformed JSON");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "[1,2]"), track, "not a JSON object");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("Opened", "{\"s\":\"\xff\"}"), track,
                  "properties_json is not valid UTF-8");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties(NULL, NULL), track, "name is NULL");
    CHECK_REFUSED(&seen, orbelan_trackWithName_properties("\xc0\xaf", NULL), track, "name is not valid UTF-8");
    CHECK_REFUSED(&seen, orbelan_identifyWithUserId_traits("user", "{\"n\":-1e400}"),
                  "orbelan_identifyWithUserId_traits", "traits_json is not JSON the kit can read: number out of range");
    CHECK_REFUSED(&seen, orbelan_identifyWithUserId_traits(NULL, "{}"), "orbelan_identifyWithUserId_traits",
                  "user_id is NULL");
    CHECK_REFUSED(&seen, orbelan_identifyWithUserId("\xff"), "orbelan_identifyWithUserId",
                  "user_id is not valid UTF-8");
    CHECK_REFUSED(&seen, orbelan_screenWithTitle_category("Home", "\xff"), "orbelan_screenWithTitle_category",
                  "category is not valid UTF-8");
    CHECK_REFUSED(&seen, orbelan_screenWithTitle_properties("Home", far_too_deep), "orbelan_screenWithTitle_properties",
                  "properties_json is not JSON the kit can read: document nested too deeply");
    CHECK_REFUSED(&seen, orbelan_groupWithGroupId(NULL), "orbelan_groupWithGroupId", "group_id is NULL");
    CHECK_REFUSED(&seen, orbelan_groupWithGroupId_traits("team", "{\"s\":\"\\udc00x\"}"),
                  "orbelan_groupWithGroupId_traits", "surrogate");
    CHECK_REFUSED(&seen, orbelan_aliasWithNewId(NULL), "orbelan_aliasWithNewId", "new_id is NULL");
    free(deepest);
    free(too_deep);
    free(far_too_deep);

    /* A callback with user data, on the main queue that this program drains. */
    struct indexing_outcome outcome;
    memset(&outcome, 0, sizeof outcome);
    CHECK(!orbelan_get_video_indexing_data_by_content_id("\xff", config, on_indexing, &outcome));
    CHECK(orbelan_get_video_indexing_data_by_content_id("movie-1", config, on_indexing, &outcome));
    CHECK(orbelan_get_video_indexing_data_by_content_id("movie-2", NULL, NULL, NULL));
    /* The answer comes from the network thread: waited for, not only drained. */
    CHECK(orbelan_run_main_queue_until(indexing_answered, &outcome, 10000));
    CHECK(outcome.calls == 1);
    CHECK(outcome.count == 0);
    CHECK(outcome.error[0] != '\0');
    orbelan_run_main_queue_until_idle(500);

    /* Draining: an idle queue is idle with no time to wait, huge time-outs are held, and only the main
     * thread may drain. */
    CHECK(orbelan_run_main_queue_until_idle(5000));
    CHECK(orbelan_run_main_queue_until_idle(0));
    CHECK(orbelan_run_main_queue_until_idle(INT64_MAX));
    CHECK(!orbelan_run_main_queue_until(NULL, NULL, 10));
    int asked = 0;
    CHECK(!orbelan_run_main_queue_until(never, &asked, 0));
    CHECK(asked >= 1);
    int off_main = -1;
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, drain_off_main, &off_main) == 0);
    pthread_join(thread, NULL);
    CHECK(off_main == 0);
    /* The closed port failed both container requests: the fixed line and its cause, at the error level. */
    for (int round = 0; round < 1000 && count_of(&seen, &seen.cause_line) < 2; ++round) {
        orbelan_run_main_queue_until_idle(50);
        usleep(10000);
    }
    CHECK(count_of(&seen, &seen.failure_line) == 2);
    CHECK(count_of(&seen, &seen.cause_line) == 2);
    CHECK(orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_SILENT, NULL, NULL));
    const int before = count_of(&seen, &seen.lines);
    orbelan_startWithConfig(config);
    orbelan_run_main_queue_until_idle(500);
    CHECK(count_of(&seen, &seen.lines) == before);
    CHECK(orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_STANDARD_ERROR, NULL, NULL));
    orbelan_set_system_log_enabled(false);

    /* Lifecycle changes the host announces; entering the background flushes the stored events. */
    CHECK(orbelan_post_lifecycle(ORBELAN_LIFECYCLE_DID_ENTER_BACKGROUND));
    CHECK(orbelan_post_lifecycle(ORBELAN_LIFECYCLE_WILL_ENTER_FOREGROUND));
    CHECK(!orbelan_post_lifecycle((orbelan_lifecycle)42));
    orbelan_run_main_queue_until_idle(500);

    orbelan_config_free(config);
    unlink(path);
    /* Nothing answers at the closed port: the tracked events stay on disk, and each shutdown says so in a line
     * that names the missing answer (a huge time-out is held: the time did not run out). */
    CHECK(orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_CALLBACK, on_diagnostics, &seen));
    CHECK(!orbelan_shutdown(INT64_MAX));
    CHECK(!orbelan_shutdown(5000));
    CHECK(count_of(&seen, &seen.kept_line) == 2);
    CHECK(orbelan_set_diagnostics(ORBELAN_DIAGNOSTICS_STANDARD_ERROR, NULL, NULL));
    printf("C interface: %s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
