/* The smallest C host: start the kit, track an event, flush it, shut down. Its endpoints and data folder
 * come from the environment (ORBELAN_ENDPOINT_HOST_OVERRIDE, ORBELAN_SANDBOX). */
#include <stdio.h>
#include <stdlib.h>

#include "orbelan.h"

int main(void) {
    printf("OrbelanUniversalSDK %s (headers %s)\n", orbelan_version(), ORBELAN_VERSION);

    orbelan_config* config = orbelan_config_new("minimal-c-host", NULL);
    if (config == NULL) return EXIT_FAILURE;
    orbelan_startWithConfig(config); /* this thread is now the kit's main thread */
    orbelan_config_free(config);

    int tracked = orbelan_trackWithName_properties("Example Started", "{\"language\":\"C\"}");
    printf("tracked \"Example Started\": %s\n", tracked ? "yes" : "no");

    /* The kit's main-thread work runs while the host drains the main queue. This host waits for no answer from the
     * network (orbelan_run_main_queue_until would): draining what waits now is enough, and shutdown sends the
     * events. */
    orbelan_run_main_queue_until_idle(1000);
    /* Entering the background is what makes the kit upload its stored events. */
    orbelan_post_lifecycle(ORBELAN_LIFECYCLE_DID_ENTER_BACKGROUND);
    orbelan_run_main_queue_until_idle(1000);

    /* false when events stay on disk for the next start (no collector took them: a line says why), or when the
     * time ran out. */
    const bool delivered = orbelan_shutdown(5000);
    printf("shutdown: %s\n", delivered ? "every event sent" : "events stay on disk for the next start");
    return tracked ? EXIT_SUCCESS : EXIT_FAILURE;
}
