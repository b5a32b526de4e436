import { markStart } from "./avatar/start-marks";
import { prefetchStage } from "./view/stage-factory";

markStart("scripts-run");
prefetchStage();
