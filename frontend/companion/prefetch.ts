import { prefetchStage } from "./view/stage-factory";

prefetchStage();
