components {
  id: "fx"
  component: "/main/spark.particlefxc"
}
